/*
 * Keeps the full list of lines and shows as many from its start as the present height holds. Both
 * new lines and a resize end in showFitting(), while sizeHint() asks for room for the whole list.
 */
#include "readoutlines.h"

#include <QResizeEvent>

namespace morlan::qt::scope {

ReadoutLines::ReadoutLines(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Long lines are cut rather than widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ReadoutLines::setLines(const QStringList &newLines)
{
    // The scope refreshes its readout at every redraw, mostly with the same
    // lines.
    if (newLines == lines)
        return;
    const bool otherCount = newLines.size() != lines.size();
    lines = newLines;
    // The height asked for depends on the number of lines, not their text, so only a new count
    // needs a layout.
    if (otherCount)
        updateGeometry();
    showFitting();
}

QSize ReadoutLines::sizeHint() const
{
    const int margins = contentsMargins().top() + contentsMargins().bottom();
    return {QLabel::sizeHint().width(),
        int(qMax<qsizetype>(1, lines.size())) * fontMetrics().lineSpacing() + margins};
}

QSize ReadoutLines::minimumSizeHint() const
{
    // Lets the layout shrink the label to nothing; QLabel's own minimum would follow its text.
    return {0, 0};
}

void ReadoutLines::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    showFitting();
}

void ReadoutLines::showFitting()
{
    // The division rounds down: 50 pixels at a spacing of 16 hold three lines.
    const int fit = qMax(0, contentsRect().height() / fontMetrics().lineSpacing());
    shown = int(qMin<qsizetype>(fit, lines.size()));
    const QString fitting = lines.mid(0, shown).join(u'\n');
    if (fitting != text())
        setText(fitting);
}

} // namespace morlan::qt::scope

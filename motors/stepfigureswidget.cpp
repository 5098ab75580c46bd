#include "stepfigureswidget.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

using morlan::qt::scope::StepFigures;
using morlan::qt::scope::StepResponse;

StepFiguresWidget::StepFiguresWidget(QWidget *parent)
    : QWidget(parent)
    , line(new QLabel(this))
    , copy(new QToolButton(this))
{
    copy->setText(tr("Copy"));
    copy->setToolTip(tr("Copy the step-response figures as text"));
    copy->setFocusPolicy(Qt::NoFocus);
    // Long figures are cut, not let widen the window; the tooltip has them all.
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(line, 1);
    layout->addWidget(copy);

    connect(copy, &QToolButton::clicked, this, [this] {
        if (!copied.isEmpty())
            QApplication::clipboard()->setText(copied, QClipboard::Clipboard);
    });
    showWaiting();
}

void StepFiguresWidget::showWaiting()
{
    display(tr("Step response: once a sweep is held or stopped"), QString());
}

void StepFiguresWidget::showFigures(const std::optional<StepFigures> &figures)
{
    if (!figures) {
        display(tr("Step response: no step in the sweep"), QString());
        return;
    }
    const QString text
        = StepResponse::toText(*figures, QStringLiteral("ms"), QStringLiteral("rpm"));
    display(QString(text).replace(u'\n', QStringLiteral("; ")), text);
}

QString StepFiguresWidget::text() const
{
    return line->text();
}

void StepFiguresWidget::display(const QString &text, const QString &figures)
{
    line->setText(text);
    line->setToolTip(figures);
    copied = figures;
    copy->setEnabled(!figures.isEmpty());
}

/*
 * Builds the readout's text from the View and passes the user's input back to it. A
 * displayChanged() from the View leads to refresh(), which takes the list from lines() apart: the
 * first line goes to the status label through showState() and wrapped(), the rest to the
 * ReadoutLines below. Since displayChanged() may come with every batch of samples, a snapshot of
 * what was last shown decides whether a refresh is needed. The buttons change the View and leave
 * their own captions to the next refresh. A typed level takes the way through enterLevel(), where
 * the line edit's modified flag tells the user's text from text set by refresh().
 */
#include "readout.h"

#include "readoutlines.h"
#include "valuetext.h"
#include "view.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace morlan::qt::scope {

namespace {

QString perDivision(double scale, const QString &unit)
{
    return valueText(scale, unit) + QStringLiteral("/div");
}

// Must equal the gaps in the acquisition line that lines() composes, since wrapped() splits at it.
// A translation of that line has to keep the three spaces too, or it breaks between words only.
const QString partGap = QStringLiteral("   ");

// Widest as a trigger level might be written: the entry is this wide.
const QString widestLevel = QStringLiteral("-0000.00");

} // namespace

Readout::Readout(View *view, QWidget *parent)
    : QWidget(parent)
    , view(view)
    , run(new QToolButton(this))
    , singleShot(new QToolButton(this))
    , fitAll(new QToolButton(this))
    , preTrigger(new QComboBox(this))
    , level(new QLineEdit(this))
    , levelUnit(new QLabel(this))
    , referenceToggle(new QToolButton(this))
    , status(new QLabel(this))
    , details(new ReadoutLines(this))
{
    run->setToolTip(tr("Run or stop (Space)"));
    singleShot->setText(tr("Single"));
    singleShot->setToolTip(tr("One sweep, then stop (S)"));
    fitAll->setText(tr("Fit"));
    fitAll->setToolTip(tr("Fit the scales to the curves (F); channels of one unit share a scale"));
    // The percentage is stored as item data: the choice handler reads it from there, and refresh()
    // finds the View's value by it, independent of the translated text.
    for (const int share : View::preTriggerShares)
        preTrigger->addItem(tr("%1 %").arg(share), share);
    preTrigger->setToolTip(tr("Share of the screen before the trigger"));
    level->setFixedWidth(level->fontMetrics().horizontalAdvance(widestLevel)
        + level->fontMetrics().averageCharWidth() * 2);
    // Typed into, so it takes a click's focus; Enter gives it back to the scope.
    level->setFocusPolicy(Qt::ClickFocus);
    referenceToggle->setToolTip(tr("Keep the held or stopped sweep to compare the next ones with"));
    // The keys belong to the scope: clicking here must not take its focus.
    for (QWidget *w : {static_cast<QWidget *>(run), static_cast<QWidget *>(singleShot),
             static_cast<QWidget *>(fitAll), static_cast<QWidget *>(preTrigger),
             static_cast<QWidget *>(referenceToggle)})
        w->setFocusPolicy(Qt::NoFocus);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Broken into rows by the readout itself, so that the channels' lines
    // give way first; it never widens the window.
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->addWidget(run);
    controls->addWidget(singleShot);
    controls->addWidget(fitAll);
    controls->addWidget(new QLabel(tr("Pre-trigger"), this));
    controls->addWidget(preTrigger);
    controls->addSpacing(6);
    controls->addWidget(new QLabel(tr("Level"), this));
    controls->addWidget(level);
    controls->addWidget(levelUnit);
    controls->addSpacing(6);
    controls->addWidget(referenceToggle);
    controls->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    layout->addLayout(controls);
    layout->addWidget(status);
    layout->addWidget(details);

    connect(run, &QToolButton::clicked, view, [view] { view->setRunning(!view->isRunning()); });
    connect(singleShot, &QToolButton::clicked, view, &View::armSingle);
    connect(fitAll, &QToolButton::clicked, view, &View::fit);
    // activated comes only from a choice by the user, so the setCurrentIndex() in refresh() does
    // not set the View again.
    connect(preTrigger, &QComboBox::activated, view,
        [this](int index) { this->view->setPreTrigger(preTrigger->itemData(index).toInt()); });
    // One entry can finish twice, by Enter and by the focus that Enter gives away. enterLevel()
    // clears the modified flag, so the second call does nothing.
    connect(level, &QLineEdit::editingFinished, this, &Readout::enterLevel);
    connect(level, &QLineEdit::returnPressed, view, [view] { view->setFocus(); });
    connect(referenceToggle, &QToolButton::clicked, view, [view] {
        if (view->hasReference())
            view->clearReference();
        else
            view->holdReference();
    });
    connect(view, &View::displayChanged, this, &Readout::on_view_displayChanged);
    // Fills the widgets at once, without waiting for the View's first signal.
    refresh();
}

void Readout::on_view_displayChanged()
{
    // The values at the cursors follow the samples: those lines are built anew.
    if (view->cursorCount() == 0 && shown == readShown())
        return;
    refresh();
}

Readout::Shown Readout::readShown() const
{
    bool empty = true;
    // Disabled channels count too, as long as they are in use. With no channel in use the result
    // stays true.
    for (int i = 0; i < view->usedChannels(); ++i)
        empty = empty && view->channel(i).samples.isEmpty();
    // The order is that of the members of Shown.
    return {view->settingsChanges(), view->acquisition(), view->canHoldReference(), empty};
}

QString Readout::stateName(Acquisition state)
{
    // Without a default case the compiler can warn when a new state has no name here.
    switch (state) {
    case Acquisition::Roll:
        return tr("Roll");
    case Acquisition::Armed:
        return tr("Armed");
    case Acquisition::Triggered:
        return tr("Triggered");
    case Acquisition::Holding:
        return tr("Holding");
    case Acquisition::Stopped:
        return tr("Stopped");
    case Acquisition::Filling:
        return tr("Filling");
    }
    return QString();
}

QString Readout::unitOf(const QString &name)
{
    // Qualified, because the plain name would find this member and call itself without end.
    return morlan::qt::scope::unitOf(name);
}

QStringList Readout::lines(const View &view)
{
    const QString timeUnit = unitOf(view.xAxisLabel());
    const int reference = view.referenceChannel();
    const double xscale = view.channel(reference).xscale;

    // Stays "off" where the source is no channel or its trigger is not one of the two edges.
    QString trigger = tr("off");
    const int source = view.triggerSource(reference);
    if (ChannelSet::isChannel(source)) {
        const Channel &s = view.channel(source);
        if (s.trigger == TriggerRisingEdge || s.trigger == TriggerFallingEdge) {
            // Name and level go in by a single arg() call, so a "%2" within a channel's name is
            // not replaced by the level.
            trigger
                = (s.trigger == TriggerRisingEdge ? tr("%1 rising at %2") : tr("%1 falling at %2"))
                      .arg(s.name, valueText(s.triggerLevel, unitOf(s.name)));
        }
    }
    QStringList result;
    // Added unconditionally and first: refresh() takes this line off the list for the status
    // label.
    result << tr("%1   %2   Trigger: %3")
                  .arg(stateName(view.acquisition()), perDivision(xscale, timeUnit), trigger);

    const int cursors = view.cursorCount();
    for (int i = 0; i < view.usedChannels(); ++i) {
        const Channel &c = view.channel(i);
        if (!c.enabled)
            continue;
        const QString unit = unitOf(c.name);
        QString line = tr("%1: %2, offset %3")
                           .arg(c.name, perDivision(c.yscale, unit), valueText(c.yOffset, unit));
        // The time scale in the first line is the reference channel's; a channel gives its own
        // only where it differs.
        if (c.xscale != xscale)
            line += QStringLiteral(", ") + perDivision(c.xscale, timeUnit);
        if (cursors > 0) {
            // A cursor is a column of the plot, and its x value is asked for each channel
            // separately, since channels may differ in time scale.
            const double y1 = view.valueAt(i, view.cursorX(0, i));
            line += tr("   C1 %1").arg(valueText(y1, unit));
            if (cursors > 1) {
                const double y2 = view.valueAt(i, view.cursorX(1, i));
                line
                    += tr(", C2 %1, \u0394y %2").arg(valueText(y2, unit), valueText(y2 - y1, unit));
            }
        }
        result << line;
    }
    if (cursors == 1) {
        result << tr("Cursor: C1 %1").arg(valueText(view.cursorX(0, reference), timeUnit));
    } else if (cursors > 1) {
        const double t1 = view.cursorX(0, reference);
        // The difference is second minus first and keeps its sign: cursors at 5 and 2 give -3.
        const double t2 = view.cursorX(1, reference);
        result << tr("Cursors: C1 %1, C2 %2, \u0394t %3")
                      .arg(valueText(t1, timeUnit), valueText(t2, timeUnit),
                          valueText(t2 - t1, timeUnit));
    }
    return result;
}

// Fills rows greedily. With a width of 20 characters in a fixed-pitch font, "Armed   5 ms/div
// Trigger: off" keeps its first two parts together (5 + 3 + 8 = 16), and the third (16 + 3 + 12 =
// 31) starts a new row. With a width of 10 each part starts a row, and the last is broken into
// "Trigger:" and "off".
QStringList Readout::wrapped(const QString &text, const QFontMetrics &metrics, int width)
{
    const auto fits = [&](const QString &row) { return metrics.horizontalAdvance(row) <= width; };
    QStringList rows;
    QString row;
    // Adds `piece` to the current row after `gap`, or starts a row with it.
    const auto place = [&](const QString &piece, const QString &gap) {
        // No width test here: a word too wide for any row must still be placed.
        if (row.isEmpty()) {
            row = piece;
        } else if (fits(row + gap + piece)) {
            row += gap + piece;
        } else {
            rows << row;
            row = piece;
        }
    };
    for (const QString &part : text.split(partGap)) {
        if (!row.isEmpty() && fits(row + partGap + part)) {
            row += partGap + part;
            continue;
        }
        // A part that does not fit behind the others starts on a fresh row before it is broken
        // into words, so it is split only if it is too wide by itself.
        if (!row.isEmpty())
            rows << std::exchange(row, QString());
        for (const QString &word : part.split(u' '))
            place(word, QStringLiteral(" "));
    }
    // Even an empty text gives one row.
    if (!row.isEmpty() || rows.isEmpty())
        rows << row;
    return rows;
}

QString Readout::text() const
{
    QString shown = stateLine + u'\n';
    if (!shownHint.isEmpty())
        shown += shownHint + u'\n';
    shown += details->allText();
    // Drops the empty lines that refresh() appends to keep the height.
    while (shown.endsWith(u'\n'))
        shown.chop(1);
    return shown;
}

void Readout::setHint(const QString &hint)
{
    if (hint == emptyHint)
        return;
    emptyHint = hint;
    // Called directly, because the snapshot compared in on_view_displayChanged() does not include
    // the hint's text.
    refresh();
}

void Readout::refresh()
{
    // Taken before the rest, as the choice of the hint below depends on it.
    shown = readShown();
    QStringList all = lines(*view);
    stateLine = all.takeFirst();
    shownHint = shown.empty ? emptyHint : QString();
    showState();
    // As tall as every channel in use and the cursor line, so that the scope
    // above keeps its height as channels and cursors come and go; but where
    // the window is too small it gives way rather than the scope.
    const qsizetype rows = view->usedChannels() + 1;
    // The list cannot be longer than this: it has at most one line per channel in use and one for
    // the cursors. With four channels in use, one of them disabled, and no cursors, two empty
    // lines bring three up to five.
    while (all.size() < rows)
        all.append(QString());
    details->setLines(all);
    // After setLines(), since text() reads the lines back from there.
    setToolTip(text());

    run->setText(view->isRunning() ? tr("Stop") : tr("Run"));
    const int index = preTrigger->findData(view->preTrigger());
    // A share that the box does not offer leaves its selection as it was.
    if (index >= 0)
        preTrigger->setCurrentIndex(index);

    // The level belongs to the channel whose trigger governs the reference channel, which may be
    // another one; name, unit and level all come from it.
    const Channel &source = view->channel(view->triggerSource(view->referenceChannel()));
    const QString unit = unitOf(source.name);
    if (levelUnit->text() != unit)
        levelUnit->setText(unit);
    const QString levelTip
        = tr("Trigger level of %1: type a number and press Enter").arg(source.name);
    if (level->toolTip() != levelTip)
        level->setToolTip(levelTip);
    // Not while the user types in it.
    if (!level->hasFocus() || !level->isModified())
        level->setText(valueText(source.triggerLevel));

    referenceToggle->setText(
        view->hasReference() ? tr("Clear reference") : tr("Hold as reference"));
    // A held reference can be cleared at any time, even while a new one could not be taken.
    referenceToggle->setEnabled(view->hasReference() || view->canHoldReference());
}

void Readout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Another width may need other row breaks.
    showState();
}

void Readout::showState()
{
    const QMargins margins = status->contentsMargins();
    const int width = status->width() - margins.left() - margins.right();
    // Before the first layout the label's width means nothing: one row.
    const bool laidOut = width > 0 && status->isVisible();
    QStringList rows;
    for (const QString &line : {stateLine, shownHint}) {
        if (!line.isEmpty())
            rows += laidOut ? wrapped(line, status->fontMetrics(), width) : QStringList(line);
    }
    const QString shown = rows.join(u'\n');
    // Text and height are set only when they differ, so that a call without news does not ask for
    // another layout, which could lead back here through a resize.
    if (shown != status->text())
        status->setText(shown);
    // Rows times line spacing: three rows at 15 pixels make 45, plus the margins. An empty text
    // still counts as one row.
    const int height = int(shown.count(u'\n') + 1) * status->fontMetrics().lineSpacing()
        + margins.top() + margins.bottom();
    // The label may have the right height by chance without being fixed to it, hence the look at
    // the minimum as well.
    if (status->height() != height || status->minimumHeight() != height)
        status->setFixedHeight(height);
}

void Readout::enterLevel()
{
    if (!level->isModified())
        return;
    // Cleared before the View takes the value, so that a refresh in the meantime may write to the
    // entry and a second call returns early.
    level->setModified(false);
    const int source = view->triggerSource(view->referenceChannel());
    QString typed = level->text().trimmed();
    const QString unit = unitOf(view->channel(source).name);
    // Lets the unit be typed along: with the unit "rpm", "1500 rpm" becomes "1500".
    if (!unit.isEmpty() && typed.endsWith(unit))
        typed = typed.chopped(unit.size()).trimmed();
    // The scope writes numbers with a point; a decimal comma of the system's
    // own reads too.
    bool ok = false;
    // The C locale goes first so that "1.5" means one and a half even where the system uses the
    // point to group digits.
    double value = QLocale::c().toDouble(typed, &ok);
    if (!ok)
        value = QLocale::system().toDouble(typed, &ok);
    if (ok && std::isfinite(value))
        view->enterTriggerLevel(source, value);
    // Runs after success and failure alike: it shows the accepted level in the usual form or puts
    // the old one back.
    level->setText(valueText(view->channel(source).triggerLevel));
}

} // namespace morlan::qt::scope

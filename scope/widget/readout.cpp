#include "readout.h"

#include "readoutlines.h"
#include "valuetext.h"
#include "view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace morlan::qt::scope {

namespace {

QString perDivision(double scale, const QString &unit)
{
    return valueText(scale, unit) + QStringLiteral("/div");
}

} // namespace

Readout::Readout(View *view, QWidget *parent)
    : QWidget(parent)
    , view(view)
    , run(new QToolButton(this))
    , singleShot(new QToolButton(this))
    , fitAll(new QToolButton(this))
    , preTrigger(new QComboBox(this))
    , status(new QLabel(this))
    , details(new ReadoutLines(this))
{
    run->setToolTip(tr("Run or stop (Space)"));
    singleShot->setText(tr("Single"));
    singleShot->setToolTip(tr("One sweep, then stop (S)"));
    fitAll->setText(tr("Fit"));
    fitAll->setToolTip(tr("Fit the scales to the curves (F)"));
    for (const int share : View::preTriggerShares)
        preTrigger->addItem(tr("%1 %").arg(share), share);
    preTrigger->setToolTip(tr("Share of the screen before the trigger"));
    // The keys belong to the scope: clicking here must not take its focus.
    for (QWidget *w : {static_cast<QWidget *>(run), static_cast<QWidget *>(singleShot),
             static_cast<QWidget *>(fitAll), static_cast<QWidget *>(preTrigger)})
        w->setFocusPolicy(Qt::NoFocus);
    // A long line is cut rather than widen the window.
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->addWidget(run);
    controls->addWidget(singleShot);
    controls->addWidget(fitAll);
    controls->addWidget(new QLabel(tr("Pre-trigger"), this));
    controls->addWidget(preTrigger);
    // The acquisition line beside the buttons: a row less under the scope.
    controls->addSpacing(6);
    controls->addWidget(status, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    layout->addLayout(controls);
    layout->addWidget(details);

    connect(run, &QToolButton::clicked, view, [view] { view->setRunning(!view->isRunning()); });
    connect(singleShot, &QToolButton::clicked, view, &View::armSingle);
    connect(fitAll, &QToolButton::clicked, view, &View::fit);
    connect(preTrigger, &QComboBox::activated, view,
        [this](int index) { this->view->setPreTrigger(preTrigger->itemData(index).toInt()); });
    connect(view, &View::displayChanged, this, &Readout::refresh);
    refresh();
}

QString Readout::stateName(Acquisition state)
{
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
    }
    return QString();
}

QString Readout::unitOf(const QString &name)
{
    // The last '[' and the first ']' after it; called for every channel at
    // every redraw, so without a regular expression.
    const qsizetype open = name.lastIndexOf(u'[');
    const qsizetype close = open < 0 ? -1 : name.indexOf(u']', open + 1);
    return close < 0 ? QString() : name.mid(open + 1, close - open - 1).trimmed();
}

QStringList Readout::lines(const View &view)
{
    const QString timeUnit = unitOf(view.xAxisLabel());
    const int reference = view.referenceChannel();
    const double xscale = view.channel(reference).xscale;

    QString trigger = tr("off");
    const int source = view.triggerSource(reference);
    if (ChannelSet::isChannel(source)) {
        const Channel &s = view.channel(source);
        if (s.trigger == TriggerRisingEdge || s.trigger == TriggerFallingEdge) {
            trigger
                = (s.trigger == TriggerRisingEdge ? tr("%1 rising at %2") : tr("%1 falling at %2"))
                      .arg(s.name, valueText(s.triggerLevel, unitOf(s.name)));
        }
    }
    QStringList result;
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
        if (c.xscale != xscale)
            line += QStringLiteral(", ") + perDivision(c.xscale, timeUnit);
        if (cursors > 0) {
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
        const double t2 = view.cursorX(1, reference);
        result << tr("Cursors: C1 %1, C2 %2, \u0394t %3")
                      .arg(valueText(t1, timeUnit), valueText(t2, timeUnit),
                          valueText(t2 - t1, timeUnit));
    }
    return result;
}

QString Readout::text() const
{
    QString shown = status->text() + u'\n' + details->allText();
    while (shown.endsWith(u'\n'))
        shown.chop(1);
    return shown;
}

void Readout::refresh()
{
    QStringList all = lines(*view);
    status->setText(all.takeFirst());
    // As tall as every channel in use and the cursor line, so that the scope
    // above keeps its height as channels and cursors come and go; but where
    // the window is too small it gives way rather than the scope.
    const qsizetype rows = view->usedChannels() + 1;
    while (all.size() < rows)
        all.append(QString());
    details->setLines(all);
    run->setText(view->isRunning() ? tr("Stop") : tr("Run"));
    const int index = preTrigger->findData(view->preTrigger());
    if (index >= 0)
        preTrigger->setCurrentIndex(index);
}

} // namespace morlan::qt::scope

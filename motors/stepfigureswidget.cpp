/*
 * Shows the step-response figures of a sweep in one label and puts a longer text of them on the
 * clipboard. Changes to the live sweep, the reference or the motor number end in display(), which
 * rebuilds the rows, the label, the tooltip and the button's state from scratch. New gains change
 * nothing on show: they are copied into the live sweep when its figures arrive. A reference is a
 * full copy of the live sweep, so it keeps its own time and gains when the next sweep replaces the
 * live one.
 */
#include "stepfigureswidget.h"

#include "stepfiguretext.h"
#include "valuetext.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>

using morlan::qt::scope::StepFigureText;
using morlan::qt::scope::StepFigures;
using morlan::qt::scope::StepResponse;

namespace {

const QString timeUnit = QStringLiteral("ms");
const QString speedUnit = QStringLiteral("rpm");
const QString cellGap = QStringLiteral("   ");

// The four figures as the widget shows them, each a number with its unit or
// the words for why there is none.
struct Cells
{
    QString rise;
    QString overshoot;
    QString settling;
    QString error;
};

QString percentText(double percent)
{
    return StepFigureText::number(percent, 1) + QStringLiteral(" %");
}

Cells cellsOf(const StepFigures &f)
{
    // The nominal band is settlingBand times the height of the step; the absolute value makes the
    // comparison hold for a step down as well.
    QString settling = StepFigureText::settling(f, timeUnit);
    // A band the noise widened is said with the figure.
    if (f.bandHalfWidth > StepResponse::settlingBand * std::abs(f.finalValue - f.initialValue))
        settling += QStringLiteral(" (%1)").arg(StepFigureText::band(f, speedUnit));
    return {StepFigureText::rise(f, timeUnit), StepFigureText::overshoot(f), settling,
        StepResponse::errorText(f.steadyStateError, f, speedUnit)};
}

// Live less reference, with its sign. Where either has no number there is no
// difference: "–", and with `why`, which of them has none, so that no gap
// reads as "no difference".
QString differenceOf(double live, double reference, const std::function<QString(double)> &text,
    const QString &missing, bool why)
{
    // NaN marks a figure without a number. It is caught before the subtraction, which would only
    // pass it on to the formatter.
    if (std::isnan(live) || std::isnan(reference)) {
        if (!why)
            return QStringLiteral("\u2013");
        // Where both lack a number, only the live one is named.
        return (std::isnan(live) ? QObject::tr("\u2013 (live %1)")
                                 : QObject::tr("\u2013 (reference %1)"))
            .arg(missing);
    }
    // Live 12 less reference 10 gives d = 2 and a plus in front of the text; live 10 less
    // reference 12 gives d = -2, whose sign is left to `text`.
    const double d = live - reference;
    const QString shown = text(d);
    // A difference that rounds to nothing has no sign.
    const bool nonZero
        = std::any_of(shown.cbegin(), shown.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    // The digit test sees the whole text, unit included, so a unit with a digit from 1 to 9 in it
    // would make a rounded zero count as a difference.
    return d > 0 && nonZero ? u'+' + shown : shown;
}

Cells differenceCells(const StepFigures &live, const StepFigures &reference, bool why)
{
    // A difference is known no closer than the coarser of the two samplings.
    const double period = std::max(live.samplePeriod, reference.samplePeriod);
    // With sample periods of 1 and 2, the rise and settling differences are both formatted for a
    // period of 2.
    const auto time = [period](double d) { return StepFigureText::time(d, period, timeUnit); };
    return {differenceOf(live.riseTime, reference.riseTime, time,
                QString::fromLatin1(StepFigureText::NotReached), why),
        differenceOf(live.overshootPercent, reference.overshootPercent, percentText,
            QString::fromLatin1(live.noiseTooLarge || reference.noiseTooLarge
                    ? StepFigureText::NotMeasurable
                    : StepFigureText::NoOvershoot),
            why),
        differenceOf(live.settlingTime, reference.settlingTime, time,
            QString::fromLatin1(live.noiseTooLarge || reference.noiseTooLarge
                    ? StepFigureText::NotMeasurable
                    : StepFigureText::NotSettled),
            why),
        differenceOf(
            live.steadyStateError, reference.steadyStateError,
            [&live](double d) { return StepResponse::errorText(d, live, speedUnit); }, QString(),
            why)};
}

QString htmlRow(const QStringList &cells, bool bold = false)
{
    QString row = QStringLiteral("<tr>");
    for (const QString &cell : cells) {
        // Escaped before the bold tags go around it; the other way round, the tags themselves
        // would show as text.
        const QString text = cell.toHtmlEscaped();
        row += QStringLiteral("<td style=\"padding-right: 12px\">%1</td>")
                   .arg(bold ? QStringLiteral("<b>%1</b>").arg(text) : text);
    }
    return row + QStringLiteral("</tr>");
}

} // namespace

StepFiguresWidget::StepFiguresWidget(QWidget *parent)
    : QWidget(parent)
    , line(new QLabel(this))
    , copy(new QToolButton(this))
{
    copy->setText(tr("Copy"));
    copy->setToolTip(tr("Copy the step-response figures as text, with the motor, its gains and "
                        "the time"));
    // A click on the button leaves the keyboard focus where it was.
    copy->setFocusPolicy(Qt::NoFocus);
    // Long figures are cut, not let widen the window; the tooltip has them all.
    // Its rows are never cut: the host makes room for them (extraHeight()).
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(line, 1);
    // Aligned to the top so that the button stays beside the first row when the label grows to
    // several.
    layout->addWidget(copy, 0, Qt::AlignTop);

    connect(copy, &QToolButton::clicked, this, [this] {
        const QString copied = copyText();
        // With nothing to copy, the clipboard keeps what it holds.
        if (!copied.isEmpty())
            QApplication::clipboard()->setText(copied, QClipboard::Clipboard);
    });
    // Runs display() for the first time, which uses both the label and the button, so they must
    // exist by now.
    showWaiting();
}

void StepFiguresWidget::setMotor(int number)
{
    if (motor == number)
        return;
    motor = number;
    display();
}

void StepFiguresWidget::setGains(float kp, float ki)
{
    // Applies to sweeps measured from now on.
    gains = {true, kp, ki};
}

void StepFiguresWidget::showWaiting()
{
    // Only the live sweep is reset. A held reference stays, and its figures then show in the table
    // below the waiting message.
    live = {};
    live.message = tr("Step response: once a sweep is held or stopped");
    display();
}

void StepFiguresWidget::showFigures(
    const std::optional<StepFigures> &figures, StepResponse::Failure failure, int preTrigger)
{
    live = {};
    live.figures = figures;
    live.measured = QDateTime::currentDateTime();
    live.gains = gains;
    if (!figures) {
        // Tested before the pre-trigger: here a step was found but too little follows it, so
        // advice on the pre-trigger would not help.
        if (failure == StepResponse::Failure::TooFewSamples) {
            live.message = tr("Too few samples after the step to measure it (at least %1)")
                               .arg(StepResponse::minimumResponseSamples);
        } else if (preTrigger <= 0) {
            // Two rows: the window's default width holds either half.
            live.message = tr("No step in the sweep: set a pre-trigger (e.g. 10 %)\n"
                              "so that the sweep keeps the moment before the step.");
        } else {
            live.message = tr("No step in the sweep: the speed set-point does not change in it.");
        }
    }
    display();
}

void StepFiguresWidget::holdReference()
{
    // Copied even when the live sweep has only a message; the reference row then shows that
    // message and there is no difference row.
    reference = live;
    display();
}

void StepFiguresWidget::clearReference()
{
    if (!reference)
        return;
    reference.reset();
    display();
}

QString StepFiguresWidget::text() const
{
    return shownRows.join(u'\n');
}

int StepFiguresWidget::rows() const
{
    return int(shownRows.size());
}

int StepFiguresWidget::extraHeight() const
{
    // A label 60 pixels high beside a button of 22 gives 38; a label lower than the button gives
    // 0, not a negative height.
    return qMax(0, line->sizeHint().height() - copy->sizeHint().height());
}

QString StepFiguresWidget::gainsText(const Gains &gains)
{
    if (!gains.sent)
        return tr("Gains: none sent in this session, so the board's own are in force");
    // Each gain is judged by itself: kp -1 with ki 0.5 names the board's own kp and 0.5 for ki.
    // Zero counts as a value that was sent.
    const auto gain = [](float value) {
        return value < 0 ? tr("the board's own") : QString::number(double(value), 'g', 6);
    };
    return tr("Gains: kp %1, ki %2 (last sent in this session)")
        .arg(gain(gains.kp), gain(gains.ki));
}

QString StepFiguresWidget::sweepText(const Sweep &sweep, const QString &title) const
{
    if (!sweep.figures)
        return QString();
    QStringList lines;
    const QString when = sweep.measured.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A negative motor number means that none was set, and the heading leaves it out.
    lines << (motor >= 0 ? tr("%1Motor %2, step response of %3").arg(title).arg(motor).arg(when)
                         : tr("%1Step response of %2").arg(title, when));
    lines << gainsText(sweep.gains);
    lines << StepResponse::toText(*sweep.figures, timeUnit, speedUnit);
    return lines.join(u'\n');
}

// Both sweeps must have figures, since they are dereferenced unchecked; copyText() tests for that
// before it calls. Gaps are explained here, whereas the table has room only for a dash.
QString StepFiguresWidget::differenceText() const
{
    const Cells d = differenceCells(*live.figures, *reference->figures, true);
    // All four texts go into a single arg() call, because they can contain percent signs and
    // chained calls would search the inserted text for placeholders again.
    return tr("Live less reference\n"
              "Rise time 10-90 %: %1\n"
              "Overshoot: %2\n"
              "Settling time 2 %: %3\n"
              "Steady-state error: %4")
        .arg(d.rise, d.overshoot, d.settling, d.error);
}

// Up to three blocks, parted by blank lines: the live sweep, the reference and their difference. A
// sweep without figures adds no block, so the result is empty when neither has any, and display()
// then disables the button.
QString StepFiguresWidget::copyText() const
{
    QStringList blocks;
    if (live.figures)
        blocks << sweepText(live, QString());
    if (reference && reference->figures) {
        blocks << sweepText(*reference, tr("Reference: "));
        if (live.figures)
            blocks << differenceText();
    }
    return blocks.join(QStringLiteral("\n\n"));
}

void StepFiguresWidget::display()
{
    shownRows.clear();
    if (!reference) {
        if (live.figures) {
            const Cells c = cellsOf(*live.figures);
            QString row = tr("Rise %1   Overshoot %2   Settling %3   Error %4")
                              .arg(c.rise, c.overshoot, c.settling, c.error);
            const QString noise = StepFigureText::noise(*live.figures, speedUnit);
            if (!noise.isEmpty())
                row += tr("   Noise %1").arg(noise);
            shownRows << row;
        } else {
            // Split at the line break so that rows() counts a two-row message as two.
            shownRows << live.message.split(u'\n');
        }
        // Set each time, because the table branch leaves the label in rich text, where line breaks
        // in the text would not start new rows.
        line->setTextFormat(Qt::PlainText);
        line->setText(shownRows.join(u'\n'));
    } else {
        // A table: the live figures, the reference's and their difference.
        const QStringList header {
            QString(), tr("Rise"), tr("Overshoot"), tr("Settling"), tr("Error")};
        QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">");
        html += htmlRow(header, true);
        // The rows are kept as plain text beside the HTML, for text() and rows(). The empty corner
        // cell is dropped here.
        shownRows << header.mid(1).join(cellGap);
        const auto addSweep = [&](const QString &name, const Sweep &sweep) {
            QStringList cells {name};
            if (sweep.figures) {
                const Cells c = cellsOf(*sweep.figures);
                cells << c.rise << c.overshoot << c.settling << c.error;
            } else {
                // A message fills one cell instead of four. Its line break becomes a space so that
                // the sweep stays a single row, and this is done on a copy because the sweep is
                // const.
                cells << QString(sweep.message).replace(u'\n', u' ');
            }
            html += htmlRow(cells);
            shownRows << cells.join(cellGap);
        };
        addSweep(tr("Live"), live);
        addSweep(tr("Reference"), *reference);
        // Header, live and reference make three rows; the difference adds a fourth only when both
        // sweeps have figures.
        if (live.figures && reference->figures) {
            const Cells d = differenceCells(*live.figures, *reference->figures, false);
            const QStringList cells {tr("Difference"), d.rise, d.overshoot, d.settling, d.error};
            html += htmlRow(cells);
            shownRows << cells.join(cellGap);
        }
        html += QStringLiteral("</table>");
        line->setTextFormat(Qt::RichText);
        line->setText(html);
    }
    const QString copied = copyText();
    // The live message serves as tooltip only when neither sweep has figures. If just the
    // reference has them, the tooltip holds the reference's text and the button stays enabled.
    line->setToolTip(copied.isEmpty() ? live.message : copied);
    copy->setEnabled(!copied.isEmpty());
}

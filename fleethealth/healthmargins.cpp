/*
 * Decides whether a motor's figure is far enough from a reference to be flagged, and puts that
 * rule into words. margin() holds the limits; beyondMargin() applies them, and departs() also asks
 * that the two ranges do not overlap. marginText() and describe() build their text from the same
 * limits, so a changed number shows in both the judgement and its explanation.
 */
#include "healthmargins.h"

#include "healthreference.h"

#include <QCoreApplication>

#include <cmath>

// Relative share first, then the absolute floor in the figure's unit(); a zero switches that part
// off.
HealthMargins::Margin HealthMargins::margin(HealthFigure figure)
{
    switch (figure) {
    case HealthFigure::Gain:
        return {0.25, 0};
    case HealthFigure::TimeConstant:
        return {0.25, 1};
    case HealthFigure::Friction:
        return {0.5, 2};
    case HealthFigure::DeadTime:
        return {0, 2};
    }
    return {0, 0};
}

bool HealthMargins::beyondMargin(HealthFigure figure, double value, const HealthReference &reference)
{
    if (!std::isfinite(value) || !std::isfinite(reference.value))
        return false;
    const Margin m = margin(figure);
    // The larger of the two limits counts, so small references are not flagged for tiny changes. A
    // time constant of 3 ms allows 1 ms, not 0.75; one of 40 ms allows 10.
    const double allowed = std::fmax(m.relative * std::fabs(reference.value), m.absolute);
    return std::fabs(value - reference.value) > allowed;
}

bool HealthMargins::departs(HealthFigure figure, double value, double low, double high,
    const HealthReference &reference)
{
    // Passing the margin is needed but not enough. Take a gain of 130 with range 124 to 136
    // against 100 with range 90 to 110: 30 is over the allowed 25 and 124 is above 110, so it
    // departs. With a low end of 105 the ranges overlap and it does not.
    if (!beyondMargin(figure, value, reference))
        return false;
    // Unknown range ends count as the figure itself.
    const double lo = std::isfinite(low) ? low : value;
    const double hi = std::isfinite(high) ? high : value;
    const double refLo = std::isfinite(reference.low) ? reference.low : reference.value;
    const double refHi = std::isfinite(reference.high) ? reference.high : reference.value;
    // Strict on both sides, so ranges that just touch do not depart.
    return lo > refHi || hi < refLo;
}

QString HealthMargins::figureName(HealthFigure figure)
{
    switch (figure) {
    case HealthFigure::Gain:
        return QCoreApplication::translate("HealthMargins", "K");
    case HealthFigure::TimeConstant:
        return QCoreApplication::translate("HealthMargins", "τ");
    case HealthFigure::Friction:
        return QCoreApplication::translate("HealthMargins", "friction");
    case HealthFigure::DeadTime:
        return QCoreApplication::translate("HealthMargins", "dead time");
    }
    return {};
}

QString HealthMargins::unit(HealthFigure figure)
{
    switch (figure) {
    case HealthFigure::Gain:
        return QCoreApplication::translate("HealthMargins", "rpm/unit");
    case HealthFigure::TimeConstant:
    case HealthFigure::DeadTime:
        return QCoreApplication::translate("HealthMargins", "ms");
    case HealthFigure::Friction:
        return QCoreApplication::translate("HealthMargins", "units");
    }
    return {};
}

// Gives "±25 %" for the gain, "±2 ms" for the dead time and "±25 %, at least 1 ms" for the time
// constant.
QString HealthMargins::marginText(HealthFigure figure)
{
    const Margin m = margin(figure);
    const QString absolute = QStringLiteral("%1 %2").arg(m.absolute).arg(unit(figure));
    if (m.relative == 0)
        return QStringLiteral("±") + absolute;
    const QString relative = QStringLiteral("±%1 %").arg(m.relative * 100);
    if (m.absolute == 0)
        return relative;
    return QCoreApplication::translate("HealthMargins", "%1, at least %2").arg(relative, absolute);
}

QString HealthMargins::describe()
{
    QStringList margins;
    for (const HealthFigure figure : healthFigures)
        margins.append(QStringLiteral("%1 %2").arg(figureName(figure), marginText(figure)));
    return QCoreApplication::translate("HealthMargins",
        "A figure is flagged when it departs from the fleet's median for its motor or from the "
        "motor's baseline by more than its margin (%1) and its range (± its uncertainty, the "
        "dead time's range) lies clear of the reference's.\n"
        "A median needs %2 robots; the baseline is the first %3 identifications after the "
        "motor's last tuning or the date chosen. A doubtful model check, a refusal or a figure "
        "older than %4 minutes is said, not judged.")
        .arg(margins.join(QStringLiteral(", ")))
        .arg(robotsForMedian)
        .arg(baselineIdentifications)
        .arg(oldAfterMs / 60000);
}

/*
 * Turns a JSON object into a report and gives each figure's value with the ends of its range.
 * fromObject checks the fields that identify a report first, fills a local copy and hands it over
 * only on success, so a failed read leaves the caller's report untouched. A figure that is missing
 * or no number becomes NaN there, and the accessors pass an unknown value on as NaN.
 */
#include "healthreport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

#include <cmath>

namespace {

double number(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : qQNaN();
}

} // namespace

double HealthReport::value(HealthFigure figure) const
{
    switch (figure) {
    case HealthFigure::Gain:
        return gain;
    case HealthFigure::TimeConstant:
        return timeConstantMs;
    case HealthFigure::Friction:
        return frictionUnits;
    case HealthFigure::DeadTime:
        return deadTimeMs;
    }
    return qQNaN();
}

double HealthReport::low(HealthFigure figure) const
{
    switch (figure) {
    case HealthFigure::Gain:
        // A gain of 12 with an uncertainty of 1.5 gives 10.5 here and 13.5 in high; an unknown
        // uncertainty makes both ends NaN while the value stays known.
        return gain - gainUncertainty;
    case HealthFigure::TimeConstant:
        return timeConstantMs - timeConstantUncertaintyMs;
    case HealthFigure::Friction:
        return frictionUnits;
    case HealthFigure::DeadTime:
        // fmin passes over a NaN, so an unknown lower end gives the dead time itself. It also
        // keeps the range from starting above the figure: 4 ms with a lower end of 5 gives 4.
        return std::fmin(deadTimeLowMs, deadTimeMs);
    }
    return qQNaN();
}

double HealthReport::high(HealthFigure figure) const
{
    switch (figure) {
    case HealthFigure::Gain:
        return gain + gainUncertainty;
    case HealthFigure::TimeConstant:
        return timeConstantMs + timeConstantUncertaintyMs;
    case HealthFigure::Friction:
        return frictionUnits;
    case HealthFigure::DeadTime:
        return std::fmax(deadTimeHighMs, deadTimeMs);
    }
    return qQNaN();
}

QString HealthReport::timeText(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

bool HealthReport::fromObject(const QJsonObject &object, HealthReport *report)
{
    HealthReport r;
    r.robot = object.value(QLatin1String("robot")).toString();
    const QJsonValue motor = object.value(QLatin1String("motor"));
    // A payload carries the motor as a number, a database row as its tag.
    bool ok = motor.isDouble();
    // The tag must be a whole number as text: "3" gives 3, while "3a" or an empty tag clears ok
    // and the object is rejected.
    r.motor = ok ? motor.toInt() : motor.toString().toInt(&ok);
    const QJsonValue utc = object.value(QLatin1String("utc_ms"));
    if (r.robot.isEmpty() || !ok || r.motor < 0 || !utc.isDouble()
        || !object.value(QLatin1String("identified")).isBool())
        return false;
    r.utcMs = qint64(utc.toDouble());
    r.identified = object.value(QLatin1String("identified")).toBool();
    r.samples = object.value(QLatin1String("samples")).toInt();
    // A refusal ends here with its figures left at NaN and modelFits at false, even if the object
    // carries such fields.
    if (!r.identified) {
        r.refusal = object.value(QLatin1String("refusal")).toString();
        *report = r;
        return true;
    }
    r.gain = number(object, "gain_rpm_per_unit");
    r.gainUncertainty = number(object, "gain_uncertainty");
    r.timeConstantMs = number(object, "time_constant_ms");
    r.timeConstantUncertaintyMs = number(object, "time_constant_uncertainty_ms");
    r.frictionUnits = number(object, "friction_units");
    r.deadTimeMs = number(object, "dead_time_ms");
    r.deadTimeLowMs = number(object, "dead_time_low_ms");
    r.deadTimeHighMs = number(object, "dead_time_high_ms");
    r.nrmse = number(object, "nrmse");
    // The topic says "fits" or "doubtful" with the warnings; the database a
    // boolean.
    const QJsonValue check = object.value(QLatin1String("model_check"));
    // Any text but "fits" counts as not fitting, and without a text a missing model_fits reads as
    // false.
    r.modelFits = check.isString() ? check.toString() == QLatin1String("fits")
                                   : object.value(QLatin1String("model_fits")).toBool();
    for (const QJsonValue &warning : object.value(QLatin1String("warnings")).toArray())
        r.warnings.append(warning.toString());
    *report = r;
    return true;
}

#ifndef HEALTHREPORT_H
#define HEALTHREPORT_H

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The four figures of a motor's health that are judged against the fleet and
// the motor's own past.
enum class HealthFigure { Gain, TimeConstant, Friction, DeadTime };
inline constexpr HealthFigure healthFigures[] = {HealthFigure::Gain, HealthFigure::TimeConstant,
    HealthFigure::Friction, HealthFigure::DeadTime};

// One motor's health as its agent published it (docs/agent.md): the
// identified figures with their uncertainty and the model check, or the
// identification's refusal. Read from the health topic's payload or from a
// health point of the database; what is missing or not a number reads as NaN.
struct HealthReport
{
    QString robot;
    int motor = -1;
    qint64 utcMs = 0;
    bool identified = false;
    QString refusal; // without an identification: why none
    double gain = qQNaN(); // K, rpm per control unit
    double gainUncertainty = qQNaN(); // about 95 %
    double timeConstantMs = qQNaN();
    double timeConstantUncertaintyMs = qQNaN();
    double frictionUnits = qQNaN(); // no uncertainty of its own
    double deadTimeMs = qQNaN();
    double deadTimeLowMs = qQNaN(); // the dead times that fit about as well
    double deadTimeHighMs = qQNaN();
    double nrmse = qQNaN();
    bool modelFits = false;
    QStringList warnings;
    int samples = 0;

    // The figure, and the range it lies in: ± its uncertainty, the dead
    // time's flat range, or the figure itself for friction. NaN where unknown.
    double value(HealthFigure figure) const;
    double low(HealthFigure figure) const;
    double high(HealthFigure figure) const;

    // A report's time as the fleet view tells it: "2027-01-04 06:00 UTC".
    static QString timeText(qint64 utcMs);

    // A payload of qx31/<robot>/motor/<m>/health, or a database row as an
    // object of its columns (time as "utc_ms"); false when it is neither.
    static bool fromObject(const QJsonObject &object, HealthReport *report);
};

Q_DECLARE_METATYPE(HealthReport)

#endif // HEALTHREPORT_H

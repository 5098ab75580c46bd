#ifndef HEALTHBASELINE_H
#define HEALTHBASELINE_H

#include "healthreport.h"

#include <QList>
#include <QMetaType>
#include <QString>

// A motor's own baseline, as read from the database: its first fitting
// identifications after its last tuning (the last PID command the database
// holds for it), after a date the user chose, or, with no tuning recorded,
// the first the database holds.
struct HealthBaseline
{
    enum class Since { Tuning, Date, FirstRecord };

    QList<HealthReport> reports;
    Since since = Since::FirstRecord;
    qint64 sinceUtcMs = 0;
    QString note; // why there is none, where reports is empty
};

Q_DECLARE_METATYPE(HealthBaseline)

#endif // HEALTHBASELINE_H

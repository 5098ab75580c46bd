#ifndef HEALTHREFERENCE_H
#define HEALTHREFERENCE_H

#include "healthreport.h"

#include <QList>

// What a figure is judged against: the median of several identifications'
// figures (the fleet's for one motor number, or the first identifications of
// one motor's baseline) with the medians of their ranges' ends.
struct HealthReference
{
    double value = qQNaN();
    double low = qQNaN();
    double high = qQNaN();
    int count = 0; // identifications it was taken from

    static HealthReference median(const QList<HealthReport> &reports, HealthFigure figure);
};

#endif // HEALTHREFERENCE_H

#ifndef HEALTHMARGINS_H
#define HEALTHMARGINS_H

#include "healthreport.h"

#include <QString>

struct HealthReference;

// When a motor's figure departs from a reference (the fleet's median for
// that motor, or the motor's own baseline): the margins, stated here once and
// shown in the fleet view's tooltips and the help, and the rule. A figure
// departs only when it differs from the reference by more than its margin
// AND its range (K and τ ± their uncertainty, the dead time's flat range)
// lies clear of the reference's, so that noise on a real motor, which widens
// the ranges, raises no flag.
class HealthMargins
{
public:
    struct Margin
    {
        double relative; // of the reference
        double absolute; // at least this much, in the figure's unit
    };

    static Margin margin(HealthFigure figure);
    // A median of fewer robots' figures says too little to judge by.
    static constexpr int robotsForMedian = 3;
    // The baseline: this many identifications after the motor's last tuning.
    static constexpr int baselineIdentifications = 3;
    // An identification older than this is said to be old and not judged.
    static constexpr qint64 oldAfterMs = 30 * 60 * 1000;

    // Whether value differs from the reference by more than the margin.
    static bool beyondMargin(HealthFigure figure, double value, const HealthReference &reference);
    // Whether value (in the range low to high) departs from the reference:
    // beyond the margin, and the ranges apart.
    static bool departs(HealthFigure figure, double value, double low, double high,
        const HealthReference &reference);

    static QString figureName(HealthFigure figure); // "K", "τ", …
    static QString unit(HealthFigure figure); // "rpm/unit", "ms", …
    // "±25 %", "±2 ms", "±50 %, at least 2 units".
    static QString marginText(HealthFigure figure);
    // Every margin and the rule in a few lines, for a tooltip.
    static QString describe();
};

#endif // HEALTHMARGINS_H

#ifndef SCOPE_VALUETEXT_H
#define SCOPE_VALUETEXT_H

#include <QString>

namespace morlan::qt::scope {

// A value as the scope's readouts show it: four significant digits, whole
// numbers from 10,000 on, never an exponent in the range a scope shows; "–"
// for NaN. With a unit, separated by a space unless the unit is empty.
QString valueText(double value);
QString valueText(double value, const QString &unit);
// The text in the last brackets of a channel's name or an axis label ("Actual
// Speed [rpm]", "Time [ms]"), or nothing.
QString unitOf(const QString &name);

} // namespace morlan::qt::scope

#endif // SCOPE_VALUETEXT_H

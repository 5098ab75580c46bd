#include "valuetext.h"

#include <cmath>

namespace morlan::qt::scope {

QString valueText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("\u2013");
    if (value == 0.0)
        return QStringLiteral("0");
    if (std::abs(value) >= 1e4 && std::abs(value) < 1e15)
        return QString::number(value, 'f', 0);
    return QString::number(value, 'g', 4);
}

QString valueText(double value, const QString &unit)
{
    return unit.isEmpty() ? valueText(value) : valueText(value) + u' ' + unit;
}

} // namespace morlan::qt::scope

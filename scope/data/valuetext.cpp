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

QString unitOf(const QString &name)
{
    // The last '[' and the first ']' after it; called for every channel at
    // every redraw, so without a regular expression.
    const qsizetype open = name.lastIndexOf(u'[');
    const qsizetype close = open < 0 ? -1 : name.indexOf(u']', open + 1);
    return close < 0 ? QString() : name.mid(open + 1, close - open - 1).trimmed();
}

} // namespace morlan::qt::scope

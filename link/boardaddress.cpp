#include "boardaddress.h"

#include <QSettings>

namespace {
const char addressKey[] = "qx31Address";
// Set by the build (QX31_DEFAULT_ADDRESS in CMakeLists.txt), nowhere else.
const char defaultAddress[] = QX31_DEFAULT_ADDRESS;
} // namespace

QString boardAddress()
{
    return QSettings().value(QLatin1String(addressKey), QLatin1String(defaultAddress)).toString();
}

void setBoardAddress(const QString &address)
{
    QSettings().setValue(QLatin1String(addressKey), address);
}

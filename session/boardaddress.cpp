#include "boardaddress.h"

#include <QSettings>

namespace {
const char addressKey[] = "qx31Address";
const char reconnectKey[] = "qx31Reconnect";
// Set by the build (QX31_DEFAULT_ADDRESS in CMakeLists.txt), nowhere else.
const char defaultAddress[] = QX31_DEFAULT_ADDRESS;
// Four parts of at most three digits and three dots.
constexpr qsizetype maxAddressLength = 4 * 3 + 3;
} // namespace

QString boardAddress()
{
    return QSettings().value(QLatin1String(addressKey), QLatin1String(defaultAddress)).toString();
}

void setBoardAddress(const QString &address)
{
    QSettings().setValue(QLatin1String(addressKey), address);
}

QByteArray boardAddressForLibrary(const QString &address)
{
    if (address.contains(QChar(u'\0')) || address.size() > maxAddressLength)
        return QByteArray();
    return address.toLatin1();
}

bool reconnectEnabled()
{
    return reconnectEnabled(QSettings());
}

bool reconnectEnabled(const QSettings &settings)
{
    return settings.value(QLatin1String(reconnectKey), false).toBool();
}

void setReconnectEnabled(bool enable)
{
    QSettings().setValue(QLatin1String(reconnectKey), enable);
}

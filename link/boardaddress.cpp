#include "boardaddress.h"

#include <QSettings>

#ifndef QX31_DEFAULT_ADDRESS
#define QX31_DEFAULT_ADDRESS "127.0.0.1"
#endif

namespace {
const char addressKey[] = "qx31Address";
}

QString boardAddress()
{
    return QSettings().value(QLatin1String(addressKey), QStringLiteral(QX31_DEFAULT_ADDRESS))
            .toString();
}

void setBoardAddress(const QString &address)
{
    QSettings().setValue(QLatin1String(addressKey), address);
}

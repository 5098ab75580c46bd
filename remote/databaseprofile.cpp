/*
 * Stores a database address and user under a settings group, reads them back, and derives a
 * display name and a secret-store key from the same fields. save() and load() must agree on the
 * key names.
 */
#include "databaseprofile.h"

#include <QSettings>

QString DatabaseProfile::displayName() const
{
    if (!socketPath.isEmpty())
        return socketPath;
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

QString DatabaseProfile::secretKey() const
{
    return QStringLiteral("database:%1@%2/%3").arg(username, displayName(), database);
}

void DatabaseProfile::save(QSettings &settings, const QString &group) const
{
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("host"), host);
    settings.setValue(QStringLiteral("port"), port);
    settings.setValue(QStringLiteral("socket"), socketPath);
    settings.setValue(QStringLiteral("database"), database);
    settings.setValue(QStringLiteral("username"), username);
    settings.endGroup();
}

DatabaseProfile DatabaseProfile::load(const QSettings &settings, const QString &group)
{
    DatabaseProfile profile;
    // beginGroup() is not const, so the group is put before each key instead.
    const QString prefix = group + QLatin1Char('/');
    profile.host = settings.value(prefix + QStringLiteral("host"), profile.host).toString();
    profile.port = settings.value(prefix + QStringLiteral("port"), profile.port).toInt();
    profile.socketPath = settings.value(prefix + QStringLiteral("socket")).toString();
    profile.database = settings.value(prefix + QStringLiteral("database"), profile.database).toString();
    profile.username = settings.value(prefix + QStringLiteral("username")).toString();
    return profile;
}

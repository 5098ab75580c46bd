#ifndef DATABASEPROFILE_H
#define DATABASEPROFILE_H

#include <QString>

class QSettings;

// How the tool reaches the time-series database the agents write (InfluxDB's
// HTTP interface): an address and port or a Unix domain socket, the database's
// name and a user. As for the broker, the password lives in the secret store,
// keyed by secretKey().
class DatabaseProfile
{
public:
    QString host = QStringLiteral("127.0.0.1");
    int port = 8086;
    QString socketPath;
    QString database = QStringLiteral("qx31");
    QString username;

    QString displayName() const;
    QString secretKey() const;

    void save(QSettings &settings, const QString &group) const;
    static DatabaseProfile load(const QSettings &settings, const QString &group);
};

#endif // DATABASEPROFILE_H

/*
 * Holds what is needed to reach a broker, checks it, turns it into the client's settings and
 * stores it. A socket path, when set, takes the place of host and port throughout.
 * BrokerConnection::open() asks problem() first and calls clientSettings() only when that returns
 * an empty text. The password is no part of the profile: it is passed in for the connection, and
 * save() does not write it.
 */
#include "brokerprofile.h"

#include <QSettings>

QString BrokerProfile::displayName() const
{
    if (!socketPath.isEmpty())
        return socketPath;
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

// Built from the user name and the address, for example "mqtt:robot@broker:1883", so a change to
// either gives a different key.
QString BrokerProfile::secretKey() const
{
    return QStringLiteral("mqtt:%1@%2").arg(username, displayName());
}

// Returns the first problem found, or an empty text when there is none. Only the fields are looked
// at; the files they name are not opened.
QString BrokerProfile::problem() const
{
    if (socketPath.isEmpty() && host.trimmed().isEmpty())
        return QStringLiteral("The broker's address is empty.");
    if (socketPath.isEmpty() && (port < 1 || port > 65535))
        return QStringLiteral("The broker's port must be 1 to 65535.");
    if (tls && caFile.isEmpty())
        return QStringLiteral("TLS needs the CA file that signed the broker's certificate.");
    if (usesCertificate() && keyFile.isEmpty())
        return QStringLiteral("A client certificate needs its key file.");
    if (usesCertificate() && !tls)
        return QStringLiteral("A client certificate needs TLS.");
    if (!usesCertificate() && username.isEmpty())
        return QStringLiteral("The user name is empty.");
    return QString();
}

MqttClient::Settings BrokerProfile::clientSettings(const QString &password, const QString &clientId) const
{
    MqttClient::Settings settings;
    if (socketPath.isEmpty()) {
        settings.host = host.trimmed();
        settings.port = port;
    } else {
        settings.host = socketPath;
        // The path travels in the host field with port 0, whatever port the profile holds.
        settings.port = 0;
    }
    settings.clientId = clientId;
    settings.username = username;
    // With a client certificate the password is left out, even if one was passed in.
    if (!usesCertificate())
        settings.password = password;
    settings.protocolVersion = protocolVersion;
    // About 5 s of one robot's batches wait for a held-up window, no more.
    settings.maxInbox = 2000;
    // Without TLS the file names stay out of the settings, though the profile may still hold them.
    if (tls) {
        settings.caFile = caFile;
        settings.certFile = certFile;
        settings.keyFile = keyFile;
    }
    return settings;
}

// The key names must stay the same as those in load().
void BrokerProfile::save(QSettings &settings, const QString &group) const
{
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("host"), host);
    settings.setValue(QStringLiteral("port"), port);
    settings.setValue(QStringLiteral("socket"), socketPath);
    settings.setValue(QStringLiteral("tls"), tls);
    settings.setValue(QStringLiteral("caFile"), caFile);
    settings.setValue(QStringLiteral("username"), username);
    settings.setValue(QStringLiteral("certFile"), certFile);
    settings.setValue(QStringLiteral("keyFile"), keyFile);
    settings.setValue(QStringLiteral("protocolVersion"), protocolVersion);
    settings.endGroup();
}

BrokerProfile BrokerProfile::load(const QSettings &settings, const QString &group)
{
    BrokerProfile profile;
    // The settings are const here, which rules out beginGroup(), so the group is put before each
    // key.
    const QString prefix = group + QLatin1Char('/');
    profile.host = settings.value(prefix + QStringLiteral("host"), profile.host).toString();
    profile.port = settings.value(prefix + QStringLiteral("port"), profile.port).toInt();
    profile.socketPath = settings.value(prefix + QStringLiteral("socket")).toString();
    profile.tls = settings.value(prefix + QStringLiteral("tls"), false).toBool();
    profile.caFile = settings.value(prefix + QStringLiteral("caFile")).toString();
    profile.username = settings.value(prefix + QStringLiteral("username")).toString();
    profile.certFile = settings.value(prefix + QStringLiteral("certFile")).toString();
    profile.keyFile = settings.value(prefix + QStringLiteral("keyFile")).toString();
    const int version = settings.value(prefix + QStringLiteral("protocolVersion"), 5).toInt();
    // Anything but 4 becomes 5, including a stored 3 or a text that is no number.
    profile.protocolVersion = version == 4 ? 4 : 5;
    return profile;
}

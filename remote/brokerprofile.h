#ifndef BROKERPROFILE_H
#define BROKERPROFILE_H

#include "mqttclient.h"

#include <QString>

class QSettings;

// How the tool reaches a broker, as the user set it: an address and port (or
// a Unix domain socket), TLS with a CA file, and the user's credentials (a
// user name and password, or a client certificate). The password is never
// part of it: it lives in the desktop's secret store, keyed by secretKey().
class BrokerProfile
{
public:
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    // A Unix domain socket's path; when set, host and port are not used.
    QString socketPath;
    bool tls = false;
    QString caFile;
    QString username;
    // A client certificate and its key, instead of a password.
    QString certFile;
    QString keyFile;
    int protocolVersion = 5;

    bool usesCertificate() const { return !certFile.isEmpty(); }
    // "HOST:PORT", or the socket's path: how the status text names it.
    QString displayName() const;
    // The key of this profile's password in the secret store.
    QString secretKey() const;
    // The empty text when the profile can be tried, else what is missing
    // (a TLS profile without its CA file, a certificate without its key...).
    QString problem() const;
    // The client's settings with the password given (empty with a certificate).
    MqttClient::Settings clientSettings(const QString &password, const QString &clientId) const;

    // Under group in settings; never the password.
    void save(QSettings &settings, const QString &group) const;
    static BrokerProfile load(const QSettings &settings, const QString &group);
};

#endif // BROKERPROFILE_H

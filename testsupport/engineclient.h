#ifndef ENGINECLIENT_H
#define ENGINECLIENT_H

// A broker client's settings for one of the test broker's users, through its
// Unix domain socket with a password, or over TLS with the broker's CA.

#include "engines.h"
#include "mqttclient.h"

inline MqttClient::Settings engineClientSettings(const Engines &engines, const QString &user, bool tls)
{
    MqttClient::Settings s;
    s.port = 0;
    s.host = tls ? engines.mqttTlsSocket() : engines.mqttSocket();
    if (tls)
        s.caFile = engines.path(QStringLiteral("ca.pem"));
    s.username = user;
    s.password = engines.password(user);
    return s;
}

#endif // ENGINECLIENT_H

#ifndef BROKERCONNECTION_H
#define BROKERCONNECTION_H

#include "brokerprofile.h"

#include <QObject>
#include <QString>

class MqttClient;
class QTimer;
class RobotDirectory;

// One attempt to reach a broker with a profile and its password, and once it
// succeeded the connection the robots of that broker share, with the robots
// it knows. Nothing waits: open() returns at once, and the outcome comes as
// established() or, with what went wrong as the user reads it, failed(): the
// broker refused the credentials, its TLS certificate is not trusted, it did
// not answer within connectTimeoutMs. A failed attempt's client is gone.
// The password is kept in memory for this run, never written anywhere.
class BrokerConnection : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Connecting, Connected, Failed };
    static constexpr int connectTimeoutMs = 10000;
    // How long the end waits for the messages still to be sent (a lease
    // released), at most.
    static constexpr int closeWaitMs = 1000;

    BrokerConnection(const BrokerProfile &profile, const QString &password, QObject *parent = nullptr);
    ~BrokerConnection() override;

    void open();

    State state() const { return m_state; }
    const BrokerProfile &profile() const { return m_profile; }
    QString password() const { return m_password; }
    // While connecting or connected; nullptr before and after a failure.
    MqttClient *client() const { return m_client; }
    // Once established.
    RobotDirectory *directory() const { return m_directory; }
    // The name the broker authenticates: the user name, or a client
    // certificate's common name (the broker's use_identity_as_username).
    QString commander() const;
    // How a status text names the broker.
    QString displayName() const { return m_profile.displayName(); }

    // What the user reads for a reason the client gave.
    static QString failureText(const BrokerProfile &profile, const QString &reason);

signals:
    void established();
    void failed(const QString &message);

private:
    void fail(const QString &message);

    BrokerProfile m_profile;
    QString m_password;
    State m_state = State::Idle;
    MqttClient *m_client = nullptr;
    RobotDirectory *m_directory = nullptr;
    QTimer *m_deadline = nullptr;
};

#endif // BROKERCONNECTION_H

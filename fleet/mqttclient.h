#ifndef MQTTCLIENT_H
#define MQTTCLIENT_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

// One connection to an MQTT broker (MQTT 3.1.1 or 5) through libmosquitto,
// whose own thread does all the network work: connecting, reconnecting after
// a lost connection (1 s, doubling to 30 s), sending and receiving. The
// caller's thread never waits for the broker: publish() hands the message to
// that thread and returns at once, and refuses it, counted, while the broker
// is not connected or while more than maxBacklog messages wait to be sent.
// Received messages and connection changes arrive as queued signals on the
// thread the client lives in.
class MqttClient : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        // A host name or address with a TCP port, or, with port 0, the path
        // of the broker's Unix domain socket.
        QString host = QStringLiteral("127.0.0.1");
        int port = 1883;
        QString clientId;
        QString username;
        QString password;
        int protocolVersion = 5; // 5, or 4 for MQTT 3.1.1
        int keepAliveS = 10;
        // TLS: with a CA file the connection is TLS, the broker's certificate
        // checked against it; a client certificate and key are optional.
        QString caFile;
        QString certFile;
        QString keyFile;
        // Published by the broker when the connection is lost without a
        // clean disconnect; retained at QoS 1.
        QString willTopic;
        QByteArray willPayload;
        // Received messages waiting for the client's thread, at most; those
        // beyond are dropped and counted (receivedDropped()), so that a
        // thread held up never lets them pile up without bound. 0: no bound.
        int maxInbox = 0;

        bool tls() const { return !caFile.isEmpty(); }
        // A Unix domain socket, or a loopback address.
        bool isLoopback() const;
    };

    static constexpr int maxBacklog = 20000;
    // A broker that has not let the client in by this long after start() is
    // said not to answer (connectFailed); the client goes on trying.
    static constexpr int answerTimeoutMs = 5000;

    explicit MqttClient(const Settings &settings, QObject *parent = nullptr);
    ~MqttClient() override;
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Starts connecting; false with the reason when the settings are refused
    // (a TLS file that cannot be read, say). Connecting itself is reported
    // by connectedChanged() and connectFailed().
    bool start(QString *error);
    // Publishes the message given (the will is not sent), disconnects and
    // ends the network thread. Waits for that thread at most a short while.
    void stop(const QString &lastTopic = QString(), const QByteArray &lastPayload = QByteArray());

    // Hands a message over to be sent; false (and counted as dropped) when
    // not connected or the backlog is full. Thread-safe.
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // The same, and the message's id, which publishRefused() names.
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain,
        int *messageId);
    // Subscribes now, if connected, and again after every reconnection.
    void subscribe(const QString &topicFilter, int qos);
    // Takes back one subscribe() of the filter; the broker is told once none
    // is left, so that two users of one client may share a filter.
    void unsubscribe(const QString &topicFilter);

    bool isConnected() const { return m_connected.load(); }
    qint64 dropped() const { return m_dropped.load(); }
    qint64 published() const { return m_published.load(); }
    int backlog() const { return m_backlog.load(); }
    // Received messages dropped because maxInbox were waiting.
    qint64 receivedDropped() const { return m_receivedDropped.load(); }
    // Connections made since start(), the first one among them.
    int connections() const { return m_connections.load(); }

signals:
    void connectedChanged(bool connected);
    // The broker refused the connection, or it could not be made, in words
    // a user reads: the credentials refused, a broker certificate the CA
    // file did not sign, nothing at the address, no answer within
    // answerTimeoutMs, a connection lost. A reason is said once until the
    // client has been connected again.
    void connectFailed(const QString &reason);
    void messageReceived(const QString &topic, const QByteArray &payload);
    // The broker granted or refused a subscription: qos is 0 to 2, or 128
    // and above when refused.
    void subscribed(const QString &topicFilter, int qos);
    // An MQTT 5 broker refused a message of QoS 1 or 2 (its ACL does not let
    // this user write the topic, say); messageId is publish()'s.
    void publishRefused(int messageId, const QString &reason);

private:
    static void onConnect(mosquitto *mosq, void *self, int rc);
    static void onDisconnect(mosquitto *mosq, void *self, int rc);
    static void onPublish(mosquitto *mosq, void *self, int mid, int reasonCode,
        const mqtt5__property *properties);
    static void onMessage(mosquitto *mosq, void *self, const mosquitto_message *message);
    static void onSubscribe(mosquitto *mosq, void *self, int mid, int count, const int *granted);
    static void onLog(mosquitto *mosq, void *self, int level, const char *text);
    // The broker's CONNACK refusal as the user reads it.
    QString refusal(int rc) const;
    // "HOST:PORT", or the socket's path.
    QString address() const;
    // On the client's thread: tells connectFailed unless it was just said.
    void fail(const QString &reason);
    void subscribeAll();
    // Runs call on the client's thread, from the network thread.
    void post(std::function<void()> call);

    const Settings m_settings;
    mosquitto *m_mosq = nullptr;
    bool m_running = false;
    std::atomic<bool> m_connected {false};
    std::atomic<qint64> m_dropped {0};
    std::atomic<qint64> m_published {0};
    std::atomic<int> m_backlog {0};
    std::atomic<int> m_connections {0};
    std::atomic<int> m_inbox {0};
    std::atomic<qint64> m_receivedDropped {0};
    std::mutex m_subscriptionsMutex;
    QList<std::pair<QString, int>> m_subscriptions;
    QHash<int, QString> m_pendingSubscriptions; // message id → filter
    // The last reason told since the last connection (client's thread).
    QString m_lastFailure;
    class QTimer *m_answerTimer;
};

#endif // MQTTCLIENT_H

/*
 * Keeps a connection to an MQTT broker through libmosquitto, whose network thread reconnects by
 * itself and runs the static callbacks. Those emit no signal directly but hand it to the object's
 * thread with post(). start() creates the client, sets it up, connects and starts the thread, in
 * that order; stop() undoes this. m_backlog counts messages given to the library and not yet
 * finished, m_inbox those received and not yet delivered. The subscription lists are used from
 * both threads, under m_subscriptionsMutex.
 */
#include "mqttclient.h"

#include <QHostAddress>
#include <QThread>
#include <QTimer>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// mosquitto_lib_init() has to run before the library's other calls and is not thread-safe, so all
// clients share one guarded call.
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// How long stop() waits for its last message and for the network thread.
constexpr int stopWaitMs = 1000;

// The protocol versions number their codes differently: bad credentials are 4 in MQTT 3.1.1 and
// 134 in MQTT 5, so the version picks the table.
QString reasonText(int protocolVersion, int rc)
{
    if (protocolVersion == 5)
        return QString::fromUtf8(mosquitto_reason_string(rc));
    return QString::fromUtf8(mosquitto_connack_string(rc));
}

} // namespace

bool MqttClient::Settings::isLoopback() const
{
    if (port == 0)
        return true; // a Unix domain socket never leaves the machine
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Names are not looked up: QHostAddress is null for anything but a numeric address, so another
    // name counts as not loopback even if it resolves to 127.0.0.1.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

MqttClient::MqttClient(const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_answerTimer(new QTimer(this))
{
    initLibrary();
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(answerTimeoutMs);
    // Speaks up only when nothing better is known: a failure already reported, such as a refused
    // password, is not followed by this vaguer one.
    connect(m_answerTimer, &QTimer::timeout, this, [this] {
        if (!m_connected.load() && m_lastFailure.isEmpty())
            fail(tr("the broker at %1 did not answer within %2 s").arg(address()).arg(answerTimeoutMs / 1000));
    });
}

QString MqttClient::address() const
{
    if (m_settings.port == 0)
        return m_settings.host;
    return QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
}

// onConnect() calls this on the network thread, so it reads the settings and leaves m_lastFailure
// alone.
QString MqttClient::refusal(int rc) const
{
    const bool credentials = m_settings.protocolVersion == 5
        ? rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED
        : rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED;
    if (!credentials)
        return tr("the broker refused the connection: %1").arg(reasonText(m_settings.protocolVersion, rc));
    if (!m_settings.certFile.isEmpty() && m_settings.password.isEmpty())
        return tr("the broker refused the client certificate %1").arg(m_settings.certFile);
    if (m_settings.username.isEmpty())
        return tr("the broker refused a client without a user name");
    return tr("the broker refused the user name or password");
}

// Runs on the object's thread and lets a reason through once: the network thread keeps trying and
// would otherwise repeat it at each attempt. start() and a successful connection clear
// m_lastFailure, so the same trouble is told again later.
void MqttClient::fail(const QString &reason)
{
    if (reason == m_lastFailure)
        return;
    m_lastFailure = reason;
    emit connectFailed(reason);
}

MqttClient::~MqttClient()
{
    // Ends the network thread while the members its callbacks use still exist.
    stop();
}

bool MqttClient::start(QString *error)
{
    stop();
    const QByteArray id = m_settings.clientId.toUtf8();
    // A null id lets the library make one up, which it allows only with a clean session (true).
    // The last argument comes back as self in the callbacks.
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!m_mosq) {
        *error = tr("cannot create an MQTT client");
        return false;
    }
    // Resets m_mosq after destroying the client, as stop() and publish() take a non-null pointer
    // for a usable one.
    auto giveUp = [this, error](const QString &reason) {
        *error = reason;
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    };
    // Options, TLS files, will and callbacks are set before connecting, as they shape the
    // handshake or must be there for its first event.
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION,
        m_settings.protocolVersion == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    if (!m_settings.username.isEmpty()) {
        const QByteArray user = m_settings.username.toUtf8();
        const QByteArray password = m_settings.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.constData(),
            m_settings.password.isEmpty() ? nullptr : password.constData());
    }
    if (m_settings.tls()) {
        const QByteArray ca = m_settings.caFile.toLocal8Bit();
        const QByteArray cert = m_settings.certFile.toLocal8Bit();
        const QByteArray key = m_settings.keyFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(m_mosq, ca.constData(), nullptr,
            cert.isEmpty() ? nullptr : cert.constData(), key.isEmpty() ? nullptr : key.constData(),
            nullptr);
        // A Unix domain socket has no host name to check the certificate's
        // against; the chain is checked all the same.
        if (rc == MOSQ_ERR_SUCCESS && m_settings.port == 0)
            mosquitto_tls_insecure_set(m_mosq, true);
        if (rc != MOSQ_ERR_SUCCESS)
            return giveUp(tr("TLS files refused: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }
    if (!m_settings.willTopic.isEmpty()) {
        const QByteArray topic = m_settings.willTopic.toUtf8();
        // The broker publishes the will itself when the connection breaks off without a
        // disconnect; it is retained, so later subscribers see it too.
        mosquitto_will_set(m_mosq, topic.constData(), int(m_settings.willPayload.size()),
            m_settings.willPayload.constData(), 1, true);
    }
    mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttClient::onDisconnect);
    mosquitto_publish_v5_callback_set(m_mosq, &MqttClient::onPublish);
    mosquitto_message_callback_set(m_mosq, &MqttClient::onMessage);
    mosquitto_subscribe_callback_set(m_mosq, &MqttClient::onSubscribe);
    mosquitto_log_callback_set(m_mosq, &MqttClient::onLog);
    // The pause between attempts grows from 1 s to at most 30 s.
    mosquitto_reconnect_delay_set(m_mosq, 1, 30, true);

    // A socket path is a file name and takes the system's encoding; a host name goes as UTF-8.
    const QByteArray host = m_settings.port == 0 ? m_settings.host.toLocal8Bit()
                                                 : m_settings.host.toUtf8();
    m_connections = 0;
    m_lastFailure.clear();
    int rc = mosquitto_connect_async(m_mosq, host.constData(), m_settings.port,
        m_settings.keepAliveS);
    // Saved at once, since a later call may overwrite errno; connectRc is kept because rc is used
    // again for the thread.
    const int connectErrno = errno;
    const int connectRc = rc;
    // A broker that is not there yet is retried by the network thread.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO && rc != MOSQ_ERR_CONN_REFUSED)
        return giveUp(tr("cannot connect to %1: %2").arg(m_settings.host,
            QString::fromUtf8(mosquitto_strerror(rc))));
    rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS)
        return giveUp(tr("cannot start the MQTT thread: %1")
                        .arg(QString::fromUtf8(mosquitto_strerror(rc))));
    // From here on stop() has a thread to end. The failure below is posted, so connectFailed()
    // comes after start() has returned.
    m_running = true;
    // Tried again and again by the network thread, but said now.
    if (connectRc == MOSQ_ERR_ERRNO && (connectErrno == ENOENT || connectErrno == ECONNREFUSED))
        post([this] { fail(tr("nothing answers at %1").arg(address())); });
    m_answerTimer->start();
    return true;
}

// Blocks the caller for up to stopWaitMs while the last message goes out. A regular disconnect
// makes the broker discard the will, so a final state has to be sent here.
void MqttClient::stop(const QString &lastTopic, const QByteArray &lastPayload)
{
    if (!m_mosq)
        return;
    if (!lastTopic.isEmpty() && publish(lastTopic, lastPayload, 1, true)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopWaitMs);
        // m_backlog covers earlier messages too: the wait lasts until all are finished, the
        // connection drops or the time is up.
        while (m_backlog.load() > 0 && m_connected.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_answerTimer->stop();
    mosquitto_disconnect(m_mosq);
    // A connected thread wakes at the disconnect and ends; one that is not
    // connected may sit in connect() to a host that never answers, for the
    // kernel's whole timeout (minutes): it is cancelled instead of waited for.
    if (m_running)
        mosquitto_loop_stop(m_mosq, !m_connected.load());
    m_running = false;
    // Comes after the thread has ended, as that thread works on the client.
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    // Whoever swaps true for false reports the loss: if onDisconnect() came first, it has posted
    // the signal already and none is emitted here.
    if (m_connected.exchange(false))
        emit connectedChanged(false);
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain)
{
    return publish(topic, payload, qos, retain, nullptr);
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, int qos, bool retain,
    int *messageId)
{
    // Nothing is queued while disconnected. A true result means the library took the message, not
    // that the broker has it.
    if (!m_mosq || !m_connected.load() || m_backlog.load() >= maxBacklog) {
        ++m_dropped;
        return false;
    }
    const QByteArray name = topic.toUtf8();
    // Counted before the call, because onPublish() may run on the network thread before
    // mosquitto_publish() returns.
    ++m_backlog;
    const int rc = mosquitto_publish(m_mosq, messageId, name.constData(), int(payload.size()),
        payload.constData(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        --m_backlog;
        ++m_dropped;
        return false;
    }
    ++m_published;
    return true;
}

void MqttClient::subscribe(const QString &topicFilter, int qos)
{
    // Held across mosquitto_subscribe(), so that onSubscribe(), which takes the same mutex, cannot
    // look for the id before it is in m_pendingSubscriptions. Without a connection the filter is
    // only noted, for subscribeAll() to send.
    std::lock_guard lock(m_subscriptionsMutex);
    m_subscriptions.append({topicFilter, qos});
    if (m_mosq && m_connected.load()) {
        int mid = 0;
        const QByteArray filter = topicFilter.toUtf8();
        if (mosquitto_subscribe(m_mosq, &mid, filter.constData(), qos) == MOSQ_ERR_SUCCESS)
            m_pendingSubscriptions.insert(mid, topicFilter);
    }
}

void MqttClient::unsubscribe(const QString &topicFilter)
{
    std::lock_guard lock(m_subscriptionsMutex);
    const auto found = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
        [&](const std::pair<QString, int> &s) { return s.first == topicFilter; });
    if (found == m_subscriptions.end())
        return;
    // Removes one entry only: after two subscribe() calls for the same filter, the first
    // unsubscribe() leaves the other, and the broker is not told.
    m_subscriptions.erase(found);
    const bool stillUsed = std::any_of(m_subscriptions.cbegin(), m_subscriptions.cend(),
        [&](const std::pair<QString, int> &s) { return s.first == topicFilter; });
    if (!stillUsed && m_mosq && m_connected.load()) {
        const QByteArray filter = topicFilter.toUtf8();
        mosquitto_unsubscribe(m_mosq, nullptr, filter.constData());
    }
}

// With a clean session the broker forgets the subscriptions when a connection ends, so onConnect()
// has them all sent again; ids still pending from the earlier connection will get no answer and
// are cleared.
void MqttClient::subscribeAll()
{
    std::lock_guard lock(m_subscriptionsMutex);
    m_pendingSubscriptions.clear();
    for (const auto &[topicFilter, qos] : std::as_const(m_subscriptions)) {
        int mid = 0;
        const QByteArray filter = topicFilter.toUtf8();
        if (mosquitto_subscribe(m_mosq, &mid, filter.constData(), qos) == MOSQ_ERR_SUCCESS)
            m_pendingSubscriptions.insert(mid, topicFilter);
    }
}

void MqttClient::post(std::function<void()> call)
{
    // Queued even when called on the object's own thread. Qt discards calls still waiting when the
    // object is destroyed, so the pointer they capture is valid whenever they run.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void MqttClient::onConnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    if (rc != 0) {
        client->post([client, reason = client->refusal(rc)] { client->fail(reason); });
        return;
    }
    // Messages queued before the connection was lost were dropped with it.
    client->m_backlog = 0;
    ++client->m_connections;
    // Subscribed before the connection is said, so that a subscribe() made
    // as soon as it is goes out after these, not lost among them.
    client->subscribeAll();
    client->m_connected = true;
    client->post([client] {
        client->m_lastFailure.clear();
        emit client->connectedChanged(true);
    });
}

void MqttClient::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *client = static_cast<MqttClient *>(self);
    // False when the connection was never accepted, or when stop() has already reported its end.
    if (!client->m_connected.exchange(false))
        return;
    const QString reason = rc == 0 ? QString()
                                   : tr("connection lost: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
    // Listeners hear of the lost connection first and then of the reason; after a requested
    // disconnect (rc 0) no reason follows.
    client->post([client, reason] {
        emit client->connectedChanged(false);
        if (!reason.isEmpty())
            client->fail(reason);
    });
}

void MqttClient::onPublish(mosquitto *, void *self, int mid, int reasonCode,
    const mosquitto_property *)
{
    auto *client = static_cast<MqttClient *>(self);
    // In MQTT 5, reason codes from 128 up are errors; the message is finished either way and
    // leaves the backlog below.
    if (reasonCode >= 128) {
        client->post([client, mid, reason = QString::fromUtf8(mosquitto_reason_string(reasonCode))] {
            emit client->publishRefused(mid, reason);
        });
    }
    // Takes one off but never goes below 0, as onConnect() may have reset the count meanwhile. A
    // failed exchange reloads backlog, so the loop tests the fresh value.
    int backlog = client->m_backlog.load();
    while (backlog > 0 && !client->m_backlog.compare_exchange_weak(backlog, backlog - 1)) {
    }
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    // A maxInbox of 0 or less means no bound. Otherwise, when the object's thread falls behind,
    // the newest messages are dropped and counted.
    const int bound = client->m_settings.maxInbox;
    if (bound > 0 && client->m_inbox.load() >= bound) {
        ++client->m_receivedDropped;
        return;
    }
    ++client->m_inbox;
    // Topic and payload are copied, as the library frees the message after the callback.
    client->post([client, topic = QString::fromUtf8(message->topic),
                     payload = QByteArray(static_cast<const char *>(message->payload),
                         message->payloadlen)] {
        --client->m_inbox;
        emit client->messageReceived(topic, payload);
    });
}

void MqttClient::onLog(mosquitto *, void *self, int level, const char *text)
{
    // The library says a refused TLS handshake only in its log.
    if (level != MOSQ_LOG_ERR || !text)
        return;
    auto *client = static_cast<MqttClient *>(self);
    // The cases go by the wording of the log line. The certificate is tested first, because such a
    // line may also begin with "OpenSSL Error" and would then get the vaguer text.
    const QString line = QString::fromUtf8(text);
    QString reason;
    // OpenSSL says the same for a certificate out of date or made out to
    // another host name (checked over TCP only): said with it.
    if (line.contains(QLatin1String("certificate verify failed")))
        reason = client->m_settings.port == 0
            ? tr("the broker's certificate is not signed by %1 (or has expired)").arg(client->m_settings.caFile)
            : tr("the broker's certificate is not signed by %1 (or has expired, or is not made out to %2)")
                  .arg(client->m_settings.caFile, client->m_settings.host);
    else if (line.startsWith(QLatin1String("OpenSSL Error")))
        reason = tr("TLS with the broker failed: %1").arg(line);
    else
        return;
    client->post([client, reason] { client->fail(reason); });
}

void MqttClient::onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted)
{
    auto *client = static_cast<MqttClient *>(self);
    QString filter;
    {
        std::lock_guard lock(client->m_subscriptionsMutex);
        // take() also removes the entry; an unknown id gives an empty filter.
        filter = client->m_pendingSubscriptions.take(mid);
    }
    // Each subscribe call here sends a single filter, so the first grant is its answer; 128 is
    // MQTT's code for a refused subscription and is used for an empty list too.
    const int qos = count > 0 ? granted[0] : 128;
    client->post([client, filter, qos] { emit client->subscribed(filter, qos); });
}

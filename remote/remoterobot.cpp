/*
 * Turns the MQTT messages of one robot's agent into the link's signals, and publishes register
 * commands while the command lease is held. start() subscribes and starts a timer; from then on
 * onMessage() routes each payload by its topic to a handler that updates the online, firmware,
 * link or lease state. request() gives an outgoing message an id and, except for a release, keeps
 * it in m_pending until a reply, a broker refusal, a timeout or the loss of the robot takes it
 * out. tick() does what no message can trigger: it times out requests, renews or ends the lease
 * and notices that samples have stopped. Listeners may call stop() from a slot, so loops that emit
 * signals check m_started afterwards.
 */
#include "remoterobot.h"

#include "commandlease.h"
#include "fleetmessage.h"
#include "mqttclient.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Wall-clock time, for message stamps and times shown to the user. Timeouts and the lease are
// reckoned with now(), which a change of the system clock does not move.
qint64 utcNow()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString clockText(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// A JSON number that is a whole int, as the agent writes a state.
bool wholeNumber(const QJsonValue &value, int *out)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The range is tested before the cast, because converting a double outside int's range is
    // undefined. 3.0 passes as 3; 3.5 fails, since its floor is 3.
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return false;
    *out = int(d);
    return true;
}

// The motor of "motor/<m>/...", or -1.
int motorOf(const QString &level)
{
    bool ok = false;
    const int motor = level.toInt(&ok);
    // toInt() also takes forms such as "+1" or "01"; the length test leaves single digits only, so
    // each motor has one spelling.
    return ok && motor >= 0 && motor < Board::motorCount && level.size() == 1 ? motor : -1;
}

} // namespace

RemoteRobot::RemoteRobot(MqttClient *client, const QString &robot, const QString &commander,
    const QString &broker, QObject *parent)
    : RobotLink(parent)
    , m_client(client)
    , m_robot(robot)
    , m_commander(commander)
    , m_broker(broker)
    , m_topics(robot)
    , m_root(QStringLiteral("qx31/") + robot + QLatin1Char('/'))
    , m_tick(new QTimer(this))
    , m_leaseDurationMs(CommandLease::defaultDurationMs)
{
    m_clock.start();
    // Another tool of the same user on the same robot reads the same reply
    // topic: each knows its own answers by this.
    m_idPrefix = QString::number(QRandomGenerator::global()->generate64(), 36);
    // Timeouts, expiry and staleness are noticed at the next tick, so up to about a quarter of a
    // second late.
    m_tick->setInterval(250);
    connect(m_tick, &QTimer::timeout, this, &RemoteRobot::tick);
    // Seeds the text tellStatus() compares with, so that statusChanged is emitted only when
    // something differs from this.
    m_status = statusText();
}

RemoteRobot::~RemoteRobot()
{
    // Gives back a lease held or asked for. m_client is a QPointer, so a client destroyed earlier
    // reads as null and is left alone.
    stop();
}

void RemoteRobot::start()
{
    // The robot's name is a level of every topic used here, so with a name that is not valid
    // nothing is subscribed and m_started stays false.
    if (m_started || !m_client || !FleetTopics::isValidLabel(m_robot))
        return;
    m_started = true;
    // A new look: what was missed while closed is no gap.
    m_motors = {};
    m_lastBatchMs = -1;
    // The signals are connected before subscribing, since the broker sends retained messages and
    // its answers as soon as a filter is taken.
    connect(m_client, &MqttClient::messageReceived, this, &RemoteRobot::onMessage);
    connect(m_client, &MqttClient::subscribed, this, &RemoteRobot::onSubscribed);
    connect(m_client, &MqttClient::connectedChanged, this, &RemoteRobot::tellStatus);
    connect(m_client, &MqttClient::publishRefused, this, &RemoteRobot::onPublishRefused);
    // The + wildcard matches exactly one topic level, so two filters cover the samples and states
    // of all motors.
    m_filters = {m_topics.online(), m_topics.firmware(), m_topics.lease(), m_topics.link(),
        m_topics.state(QStringLiteral("COMCTRL"), 0), m_root + QLatin1String("motor/+/state/+"),
        m_root + QLatin1String("motor/+/samples")};
    // A commander name that is no topic level cannot be answered.
    m_repliesRefused = false;
    if (FleetTopics::isValidLabel(m_commander)) {
        // The reply filter joins the list, so isReady() waits for the broker's answer to it as
        // well.
        m_replyFilter = m_topics.reply(m_commander);
        m_filters.append(m_replyFilter);
    } else {
        m_repliesRefused = true;
    }
    // QoS 1 means delivery at least once, so handlers must bear the same message twice.
    for (const QString &filter : std::as_const(m_filters))
        m_client->subscribe(filter, 1);
    m_tick->start();
    tellStatus();
}

void RemoteRobot::stop()
{
    if (!m_started)
        return;
    // The release has to go out before the state is cleared and the client let go. Commands still
    // waiting are then dropped without a commandRefused.
    if (m_lease == Lease::Held || m_lease == Lease::Asking)
        request(Request::Release);
    m_started = false;
    m_tick->stop();
    m_pending.clear();
    // Whatever comes after a start() again is heard anew.
    m_lease = Lease::Unknown;
    m_holder.clear();
    m_leaseRenewedMs = 0;
    m_onlineKnown = false;
    m_online = false;
    m_firmwareFresh = false;
    m_begun = false;
    m_link = AgentLink();
    m_linkSaysStale = false;
    if (m_client) {
        // Cuts all connections from the client to this object, so later messages reach no handler
        // and another start() does not connect the slots twice.
        disconnect(m_client, nullptr, this, nullptr);
        for (const QString &filter : std::as_const(m_filters))
            m_client->unsubscribe(filter);
    }
    m_filters.clear();
    m_answered.clear();
}

QString RemoteRobot::name() const
{
    return m_robot;
}

// Tests run from the widest cause to the narrowest: a lost broker is named before an offline
// robot, and that before a missing lease. The maxPending limit is not covered here; send() tests
// it.
QString RemoteRobot::commandRefusal() const
{
    if (!m_started || !m_client)
        return tr("%1 is closed").arg(name());
    if (!m_client->isConnected())
        return tr("the broker %1 is not connected").arg(m_broker);
    if (!m_online)
        return tr("%1 is offline").arg(name());
    switch (m_lease) {
    case Lease::Held:
        return QString();
    case Lease::NoCommands:
        return m_noCommandsReason.isEmpty() ? tr("%1's agent takes no commands").arg(name())
                                            : m_noCommandsReason;
    case Lease::HeldByOther:
        return tr("viewing only: the lease is held by %1").arg(m_holder);
    case Lease::Unknown:
    case Lease::NotTaken:
    case Lease::Asking:
        break;
    }
    return tr("viewing only: take the command lease first");
}

// A command that cannot leave is refused at once, with the first reason found. One that left is
// settled later by answered(), tick() or refuseAll(), unless stop() clears it first. Lease
// requests count towards maxPending too, as they wait in the same list.
void RemoteRobot::send(const Board::RegisterCommand &command)
{
    QString reason = commandRefusal();
    if (reason.isEmpty() && m_pending.size() >= maxPending)
        reason = tr("%1 commands already wait for %2's agent").arg(maxPending).arg(name());
    if (reason.isEmpty() && !request(Request::Set, command))
        reason = tr("the broker %1 did not take the command").arg(m_broker);
    if (!reason.isEmpty())
        emit commandRefused(command, reason);
}

void RemoteRobot::takeLease()
{
    if (!m_started)
        return;
    QString reason;
    if (!m_client->isConnected())
        reason = tr("the broker %1 is not connected").arg(m_broker);
    else if (!m_online)
        reason = tr("%1 is offline").arg(name());
    else if (m_lease == Lease::NoCommands)
        reason = commandRefusal();
    else if (m_repliesRefused)
        reason = tr("the broker does not let %1 command robots").arg(m_commander);
    // A Take is already waiting, so a second call adds no request and tells nothing.
    if (m_lease == Lease::Asking && reason.isEmpty())
        return;
    // With the lease already held this is an early renewal, and the state stays Held while it
    // waits.
    if (reason.isEmpty() && !request(m_lease == Lease::Held ? Request::Renew : Request::Take))
        reason = tr("the broker %1 did not take the request").arg(m_broker);
    if (!reason.isEmpty()) {
        emit leaseRefused(reason);
        return;
    }
    // The known holder is carried through Asking, so that tick() can go back to HeldByOther if no
    // answer comes.
    if (m_lease != Lease::Held)
        setLease(Lease::Asking, m_holder);
}

void RemoteRobot::releaseLease()
{
    if (!m_started || (m_lease != Lease::Held && m_lease != Lease::Asking))
        return;
    request(Request::Release);
    // The answer changes nothing: from now on this tool sends nothing.
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        // Set commands stay in the list, so their answers are still told. A waiting Take or Renew
        // goes, so its late answer finds no entry in onReply(). Walking from the back keeps the
        // remaining indexes valid after removeAt().
        if (m_pending[i].request == Request::Take || m_pending[i].request == Request::Renew)
            m_pending.removeAt(i);
    }
    setLease(Lease::NotTaken);
}

// Builds the JSON for one request and publishes it on this commander's topic. False means the
// client did not take it and nothing is waiting, so the caller has to tell the user.
bool RemoteRobot::request(Request request, const Board::RegisterCommand &command)
{
    if (!m_client)
        return false;
    Pending pending;
    // With the prefix 3k9 the first two ids are 3k9-1 and 3k9-2. The counter is not reset by
    // stop(), so an answer from before a restart cannot match a newer request.
    pending.id = m_idPrefix + QLatin1Char('-') + QString::number(m_nextId++);
    pending.request = request;
    pending.command = command;
    pending.sentMs = now();
    QJsonObject fields {{QStringLiteral("id"), pending.id}};
    switch (request) {
    case Request::Take:
    // Both go out as the same operation. The difference matters only on this side, where
    // answered() treats a refused Take and a refused Renew differently.
    case Request::Renew:
        fields.insert(QStringLiteral("op"), QStringLiteral("lease"));
        break;
    case Request::Release:
        fields.insert(QStringLiteral("op"), QStringLiteral("release"));
        break;
    case Request::Set:
        fields.insert(QStringLiteral("op"), QStringLiteral("set"));
        fields.insert(QStringLiteral("register"), QString::fromLatin1(Board::registerName(command.reg)));
        if (Board::isMotorRegister(command.reg))
            fields.insert(QStringLiteral("motor"), int(command.motor));
        if (command.reg == Board::Register::Pid) {
            // A gain JSON cannot carry goes as null, which the agent refuses.
            auto gain = [](float g) { return std::isfinite(g) ? QJsonValue(double(g)) : QJsonValue(); };
            fields.insert(QStringLiteral("kp"), gain(command.kp));
            fields.insert(QStringLiteral("ki"), gain(command.ki));
            fields.insert(QStringLiteral("kd"), gain(command.kd));
        } else {
            fields.insert(QStringLiteral("value"), qint64(command.state));
        }
        break;
    }
    // publish() is handed the entry's messageId to fill in, so the entry joins m_pending only
    // afterwards; onPublishRefused() looks it up by that number.
    if (!m_client->publish(m_topics.command(m_commander),
            FleetMessage::object(m_robot, utcNow(), fields), 1, false, &pending.messageId))
        return false;
    // A release is answered, but nothing waits for it.
    if (request != Request::Release)
        m_pending.append(pending);
    return true;
}

void RemoteRobot::onSubscribed(const QString &topicFilter, int qos)
{
    // Each filter counts once, so a repeated answer does not emit ready() again. A refusal counts
    // as an answer too, otherwise one refused filter would keep the robot from ever being ready.
    if (m_filters.contains(topicFilter) && !m_answered.contains(topicFilter)) {
        m_answered.append(topicFilter);
        if (isReady())
            emit ready();
    }
    if (topicFilter == m_replyFilter && !m_replyFilter.isEmpty()) {
        // In MQTT a subscription answer of 0 to 2 is the granted QoS and 128 or more is a failure.
        // Without replies no lease request could be answered, so takeLease() refuses while this is
        // set.
        const bool refused = qos >= 128;
        if (refused != m_repliesRefused) {
            m_repliesRefused = refused;
            tellStatus();
        }
    }
}

void RemoteRobot::onMessage(const QString &topic, const QByteArray &payload)
{
    // The client is shared by several robots, so their messages arrive here too. The root ends in
    // a slash, which keeps qx31/robot1/ from matching qx31/robot17/online.
    if (!topic.startsWith(m_root))
        return;
    const QStringView rest = QStringView(topic).mid(m_root.size());
    // Only the topics this robot hears are looked at, and none of a size no
    // agent sends.
    const bool tooLarge = payload.size() > maxPayloadBytes;
    if (rest.startsWith(QLatin1String("motor/"))) {
        const QList<QStringView> levels = rest.split(QLatin1Char('/'));
        // "motor/0/samples" splits into three levels and "motor/0/state/MCTRL" into four; the two
        // tests below tell them apart by that count.
        const int motor = levels.size() >= 3 ? motorOf(levels[1].toString()) : -1;
        const bool samples = levels.size() == 3 && levels[2] == QLatin1String("samples");
        const bool state = levels.size() == 4 && levels[2] == QLatin1String("state")
            && (levels[3] == QLatin1String("MCTRL") || levels[3] == QLatin1String("MMONITOR"));
        // The wildcard filters let other motors and state names through. They are dropped without
        // being counted as malformed.
        if (motor < 0 || !(samples || state))
            return;
        if (tooLarge)
            ++m_malformed;
        else if (samples)
            onSamples(motor, payload);
        else
            onState(levels[3].toString(), motor, payload);
        return;
    }
    // These topics share one handler signature, so a member pointer lets the size check stand once
    // for them. An unknown topic leaves it null and is dropped.
    void (RemoteRobot::*handler)(const QByteArray &) = nullptr;
    if (rest == QLatin1String("online"))
        handler = &RemoteRobot::onOnline;
    else if (rest == QLatin1String("firmware"))
        handler = &RemoteRobot::onFirmware;
    else if (rest == QLatin1String("link"))
        handler = &RemoteRobot::onLink;
    else if (rest == QLatin1String("lease"))
        handler = &RemoteRobot::onLease;
    else if (topic == m_replyFilter)
        handler = &RemoteRobot::onReply;
    // This topic has no motor level and onState() needs a name and a motor, so it is called
    // directly, with motor 0.
    if (rest == QLatin1String("state/COMCTRL")) {
        if (tooLarge)
            ++m_malformed;
        else
            onState(QStringLiteral("COMCTRL"), 0, payload);
    } else if (handler) {
        if (tooLarge)
            ++m_malformed;
        else
            (this->*handler)(payload);
    }
}

void RemoteRobot::onSamples(int motor, const QByteArray &payload)
{
    FleetMessage::Samples batch;
    // The motor named in the payload must agree with the one in the topic, or the samples would be
    // booked to the wrong motor.
    if (!FleetMessage::parseSamples(payload, &batch) || batch.motor != motor) {
        ++m_malformed;
        return;
    }
    Motor &m = m_motors[size_t(motor)];
    const qsizetype size = batch.samples.size();
    // The first sample's time is part of the duplicate test below: a restarted agent could send a
    // batch with the same start and size, and the time tells it apart.
    const quint32 firstTime = size > 0 ? batch.samples.first().time : 0;
    // Overlapping subscriptions may bring a batch twice.
    if (m.seen && batch.first == m.lastFirst && size == m.lastSize && firstTime == m.lastTime)
        return;
    // After a batch starting at 100 with 50 samples, next is 150. A batch starting at 170 then
    // adds 20 missed; one starting at 30 is taken as a restart and adds 30. The first batch since
    // start() adds nothing.
    if (m.seen) {
        if (batch.first > m.next)
            m.missed += batch.first - m.next;
        else if (batch.first < m.next)
            m.missed += batch.first; // the agent started again, counting from 0
    }
    m.seen = true;
    m.next = batch.first + size;
    m.lastFirst = batch.first;
    m.lastSize = size;
    m.lastTime = firstTime;
    // One time serves all motors, so a batch from any of them keeps the link fresh.
    m_lastBatchMs = now();
    // Samples end only a staleness this tool found itself. One the agent reported lasts until its
    // next link message withdraws it.
    if (m_link.stale && m_online && !m_linkSaysStale)
        setStale(false);
    for (const Board::MotorSample &sample : std::as_const(batch.samples)) {
        emit sampleReceived(motor, sample);
        // A listener may have closed the robot.
        if (!m_started)
            return;
    }
}

void RemoteRobot::onState(const QString &name, int motor, const QByteArray &payload)
{
    if (payload.isEmpty())
        return; // a cleared retained state
    const QJsonObject object = FleetMessage::parseObject(payload);
    int value = 0;
    if (!wholeNumber(object.value(QLatin1String("value")), &value)) {
        ++m_malformed;
        return;
    }
    // onMessage() passes only three names, so one that matches neither test below is COMCTRL.
    Board::Register reg = Board::Register::ComCtrl;
    if (name == QLatin1String("MCTRL"))
        reg = Board::Register::MotorControl;
    else if (name == QLatin1String("MMONITOR"))
        reg = Board::Register::MotorMonitor;
    emit stateReported(reg, uint(motor), value);
}

void RemoteRobot::onOnline(const QByteArray &payload)
{
    bool online = false;
    qint64 utcMs = 0;
    // An empty payload, which is how a retained message is cleared, counts as offline with no time
    // given.
    if (!payload.isEmpty()) {
        const QJsonObject object = FleetMessage::parseObject(payload);
        const QJsonValue value = object.value(QLatin1String("online"));
        if (!value.isBool()) {
            ++m_malformed;
            return;
        }
        online = value.toBool();
        utcMs = object.value(QLatin1String("utc_ms")).toInteger();
    }
    // m_online starts as false, so a first report of offline changes no value but must still be
    // told; hence the separate flag.
    const bool first = !m_onlineKnown;
    m_onlineKnown = true;
    if (!first && online == m_online)
        return;
    m_online = online;
    if (online) {
        m_offlineSinceUtcMs = 0;
        // Retained messages may come in either order. A firmware text that came before the online
        // state begins the connection here; otherwise onFirmware() does.
        if (m_firmwareFresh)
            begin();
    } else {
        // A last will carries no time: the broker says it as it goes, but a
        // retained one found at the start says nothing of when.
        m_offlineSinceUtcMs = utcMs > 0 ? utcMs : first ? 0 : utcNow();
        m_firmwareFresh = false;
        m_begun = false;
        refuseAll(tr("%1 went offline").arg(name()));
        // refuseAll() has also dropped a waiting Take or Renew, so no answer or timeout would end
        // Asking any more; it has to end here.
        if (m_lease == Lease::Held || m_lease == Lease::Asking)
            loseLease(tr("%1 went offline").arg(name()), Lease::Unknown);
        setStale(true);
    }
    emit onlineChanged(online);
    tellStatus();
}

void RemoteRobot::onFirmware(const QByteArray &payload)
{
    if (payload.isEmpty())
        return;
    const QJsonValue text = FleetMessage::parseObject(payload).value(QLatin1String("text"));
    if (!text.isString()) {
        ++m_malformed;
        return;
    }
    m_firmware = text.toString().left(Board::maxFirmwareTextLength);
    // A retained text found while the robot is known offline is its last
    // board's, not an answer: it begins nothing when the robot comes.
    if (m_onlineKnown && !m_online)
        return;
    m_firmwareFresh = true;
    // Told with the online state, when that comes.
    if (!m_onlineKnown)
        return;
    // Only the first text of a connection begins it; later ones just report the text, until going
    // offline or stale clears m_begun.
    if (m_online && !m_begun)
        begin();
    else
        emit firmwareReported(m_firmware);
}

// The firmware text is told first, so it is known when connectionBegun arrives. A listener may
// stop the robot in between, hence the check before the second signal.
void RemoteRobot::begin()
{
    m_begun = true;
    emit firmwareReported(m_firmware);
    if (m_started)
        emit connectionBegun();
}

void RemoteRobot::onLink(const QByteArray &payload)
{
    const QJsonObject object = FleetMessage::parseObject(payload);
    const QJsonValue rate = object.value(QLatin1String("datagrams_per_s"));
    // The rate is the one field required of the message; the others fall back to defaults when
    // absent, an age to -1.
    if (!rate.isDouble()) {
        ++m_malformed;
        return;
    }
    m_link.datagramsPerS = rate.toDouble();
    m_link.lostShare = object.value(QLatin1String("lost_share")).toDouble();
    m_link.newestAgeMs = object.value(QLatin1String("newest_age_ms")).toInteger(-1);
    m_link.utcMs = object.value(QLatin1String("utc_ms")).toInteger();
    m_link.samplesNotPublished = object.value(QLatin1String("samples_not_published")).toInteger();
    m_linkSaysStale = object.value(QLatin1String("stale")).toBool();
    // Either side can find the link stale. With the last batch at 10000 and now() at 12500, the
    // gap of 2500 ms exceeds staleAfterMs even if the agent reports no staleness.
    m_link.stale = !m_online || m_linkSaysStale || m_lastBatchMs < 0
        || now() - m_lastBatchMs > staleAfterMs;
    // The board went silent: its next firmware answer begins again.
    if (m_link.stale)
        m_begun = false;
    emit linkReported();
}

// For changes this tool finds between link messages; onLink() sets the field itself, because it
// reports every message and not only a change.
void RemoteRobot::setStale(bool stale)
{
    if (m_link.stale == stale)
        return;
    m_link.stale = stale;
    if (stale)
        m_begun = false;
    emit linkReported();
}

void RemoteRobot::onLease(const QByteArray &payload)
{
    if (payload.isEmpty())
        return;
    const QJsonObject object = FleetMessage::parseObject(payload);
    const QJsonValue holderValue = object.value(QLatin1String("holder"));
    const QJsonValue commands = object.value(QLatin1String("commands"));
    if (!(holderValue.isNull() || holderValue.isString()) || !commands.isBool()) {
        ++m_malformed;
        return;
    }
    // A null holder becomes the empty text, which below means that nobody holds the lease.
    const QString holder = holderValue.toString();
    // This comes before the test for Asking, so an agent that takes no commands ends the asking at
    // once. The reply to the waiting Take may still bring the reason, which onReply() keeps for
    // commandRefusal().
    if (!commands.toBool()) {
        if (m_lease == Lease::Held)
            loseLease(tr("%1's agent takes no commands now").arg(name()), Lease::NoCommands);
        else
            setLease(Lease::NoCommands);
        return;
    }
    if (m_lease == Lease::NoCommands)
        m_noCommandsReason.clear();
    if (!holder.isEmpty()) {
        // With utc_ms 1000000 and expires_utc_ms 1015000 the lease lasts 15 s. A length of zero or
        // less, or over a day, is ignored and the earlier one stays.
        const qint64 expires = object.value(QLatin1String("expires_utc_ms")).toInteger();
        const qint64 sent = object.value(QLatin1String("utc_ms")).toInteger();
        // Both times on the agent's clock: the lease's length, whatever ours.
        if (expires > sent && expires - sent <= 24 * 3600 * 1000)
            m_leaseDurationMs = expires - sent;
    }
    // While asking, the agent's answer decides.
    if (m_lease == Lease::Asking)
        return;
    if (holder.isEmpty()) {
        if (m_lease == Lease::Held)
            loseLease(tr("the lease expired"), Lease::NotTaken);
        else
            setLease(Lease::NotTaken);
    } else if (m_lease == Lease::Held) {
        // Seeing its own name leaves the lease as it is. Only an answered request moves the start
        // it is reckoned from, through renewed().
        if (holder != m_commander)
            loseLease(tr("the lease is held by %1").arg(holder), Lease::HeldByOther, holder);
    } else {
        // The holder may be this tool's user in another tool: not this one.
        setLease(Lease::HeldByOther, holder);
    }
}

void RemoteRobot::onReply(const QByteArray &payload)
{
    const QJsonObject object = FleetMessage::parseObject(payload);
    const QString id = object.value(QLatin1String("id")).toString();
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].id == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return; // another tool's, or given up
    // The entry is taken out before anything is told, so a second copy of the same reply finds
    // nothing.
    const Pending pending = m_pending.takeAt(index);
    // A reply without a boolean "ok" reads as false and so counts as a refusal.
    const bool ok = object.value(QLatin1String("ok")).toBool();
    const QString holder = object.value(QLatin1String("holder")).toString();
    QString error = object.value(QLatin1String("error")).toString();
    if (!ok && error.isEmpty())
        error = tr("%1's agent refused it").arg(name());
    if (!ok && m_lease == Lease::NoCommands && holder.isEmpty())
        m_noCommandsReason = tr("%1's agent: %2").arg(name(), error);
    answered(pending, ok, error, holder);
}

void RemoteRobot::onPublishRefused(int messageId, const QString &reason)
{
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        // 0 is what a Pending holds before it has a message id, so it must never count as a match.
        if (m_pending[i].messageId == messageId && messageId != 0) {
            // The broker's ACL does not let this user write its command
            // topic: the agent never hears it.
            const Pending pending = m_pending.takeAt(i);
            answered(pending, false,
                tr("the broker does not let %1 send commands (%2)").arg(m_commander, reason), QString());
            return;
        }
    }
}

void RemoteRobot::answered(const Pending &pending, bool ok, const QString &error, const QString &holder)
{
    switch (pending.request) {
    case Request::Set:
        if (ok) {
            // An accepted command extends the lease like a renewal, so while commands flow tick()
            // has less need to ask.
            if (m_lease == Lease::Held)
                renewed(pending.sentMs);
            emit commandSent(pending.command, Board::CommandSource::Tool);
        } else {
            emit commandRefused(pending.command, error);
            if (!holder.isEmpty() && holder != m_commander && m_lease == Lease::Held)
                loseLease(tr("the lease is held by %1").arg(holder), Lease::HeldByOther, holder);
        }
        break;
    case Request::Take:
    case Request::Renew:
        if (m_lease != Lease::Asking && m_lease != Lease::Held)
            break; // released meanwhile
        if (ok) {
            // The new start must be set first: setLease() emits leaseChanged and builds the status
            // text, and the end of the lease shown there comes from it.
            renewed(pending.sentMs);
            setLease(Lease::Held, m_commander);
        } else {
            const Lease after = m_lease == Lease::NoCommands ? Lease::NoCommands
                : holder.isEmpty()                             ? Lease::NotTaken
                                                               : Lease::HeldByOther;
            // A refused Take ends in leaseRefused, as the lease was not yet held; a refused Renew
            // means a held lease is gone and ends in leaseLost.
            if (pending.request == Request::Take) {
                setLease(after, holder);
                emit leaseRefused(error);
            } else {
                loseLease(error, after, holder);
            }
        }
        break;
    case Request::Release:
        break;
    }
}

// Answers may come out of order: if the one to a request sent at 9500 came first, a later one to a
// request sent at 9000 leaves 9500 in place.
void RemoteRobot::renewed(qint64 sentMs)
{
    // The agent's lease runs from when it took the request, after it was
    // sent: reckoned from the sending, this tool's end is never the later.
    m_leaseRenewedMs = std::max(m_leaseRenewedMs, sentMs);
    tellStatus();
}

void RemoteRobot::tick()
{
    const qint64 t = now();
    // The index moves on only when an entry stays, because takeAt() shifts the next one into its
    // place. Listeners may add requests during the loop, which an iterator would not survive.
    for (qsizetype i = 0; i < m_pending.size();) {
        if (t - m_pending[i].sentMs < answerTimeoutMs) {
            ++i;
            continue;
        }
        const Pending pending = m_pending.takeAt(i);
        const QString reason = tr("no answer from %1's agent within %2 s").arg(name()).arg(answerTimeoutMs / 1000);
        // An overdue Renew is dropped without a signal; the block below asks again as long as the
        // lease still runs.
        if (pending.request == Request::Set) {
            emit commandRefused(pending.command, reason);
        } else if (pending.request == Request::Take && m_lease == Lease::Asking) {
            setLease(m_holder.isEmpty() ? Lease::NotTaken : Lease::HeldByOther, m_holder);
            emit leaseRefused(reason);
        }
        if (!m_started)
            return;
    }
    if (m_lease == Lease::Held) {
        // With a start of 60000 and a length of 15000, renewals are asked for from 65000 and the
        // lease ends at 75000. An unanswered renewal times out after 5 s, which leaves time here
        // for a second try.
        if (t >= m_leaseRenewedMs + m_leaseDurationMs) {
            loseLease(tr("the lease expired: %1's agent did not answer its renewal").arg(name()),
                Lease::NotTaken);
        } else if (t >= m_leaseRenewedMs + m_leaseDurationMs / 3) {
            bool asking = false;
            for (const Pending &p : std::as_const(m_pending))
                asking = asking || p.request == Request::Renew;
            if (!asking)
                request(Request::Renew);
        }
    }
    // When messages stop altogether no handler runs, so only this check can notice the silence.
    if (!m_link.stale && (!m_online || m_lastBatchMs < 0 || t - m_lastBatchMs > staleAfterMs))
        setStale(true);
}

void RemoteRobot::setLease(Lease lease, const QString &holder)
{
    // A holder is kept only where it means something: the other user while viewing or asking, this
    // commander while held, and nobody in the remaining states.
    const QString shown = lease == Lease::HeldByOther || lease == Lease::Asking ? holder
        : lease == Lease::Held                                               ? m_commander
                                                                             : QString();
    if (m_lease == lease && m_holder == shown)
        return;
    m_lease = lease;
    m_holder = shown;
    if (lease != Lease::Held && lease != Lease::Asking)
        m_leaseRenewedMs = 0;
    emit leaseChanged(lease);
    tellStatus();
}

// leaseChanged goes out before leaseLost, so a listener to the latter already reads the new state.
// Waiting renewals are dropped first, so a late answer cannot touch a lease taken afterwards.
void RemoteRobot::loseLease(const QString &reason, Lease lease, const QString &holder)
{
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        if (m_pending[i].request == Request::Renew)
            m_pending.removeAt(i);
    }
    setLease(lease, holder);
    emit leaseLost(reason);
}

void RemoteRobot::refuseAll(const QString &reason)
{
    // The list is emptied before the signals, so a command sent by a listener is not caught by
    // this loop. Lease requests vanish silently, and the caller settles the lease state.
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending) {
        if (p.request == Request::Set)
            emit commandRefused(p.command, reason);
        if (!m_started)
            return;
    }
}

qint64 RemoteRobot::leaseUntilUtcMs() const
{
    if (m_lease != Lease::Held)
        return 0;
    // The lease runs on the monotonic clock, so the time left is added to the wall clock: a start
    // of 60000, a length of 15000 and now() at 70000 give five seconds from now.
    return utcNow() + (m_leaseRenewedMs + m_leaseDurationMs - now());
}

QString RemoteRobot::statusText() const
{
    const QString head = tr("%1 through broker %2").arg(m_robot, m_broker);
    if (!m_client || !m_client->isConnected())
        return tr("%1: the broker is not connected").arg(head);
    // Until the first online message arrives the robot is not called offline; the text falls
    // through to the lease state.
    if (m_onlineKnown && !m_online) {
        if (m_offlineSinceUtcMs > 0)
            return tr("%1: offline since %2").arg(head, clockText(m_offlineSinceUtcMs));
        return tr("%1: offline").arg(head);
    }
    switch (m_lease) {
    case Lease::Held:
        return tr("%1: commanding (lease until %2)").arg(head, clockText(leaseUntilUtcMs()));
    case Lease::HeldByOther:
        return tr("%1: viewing (the lease is held by %2)").arg(head, m_holder);
    case Lease::Asking:
        return tr("%1: viewing (asking for the lease)").arg(head);
    case Lease::NoCommands:
        return tr("%1: viewing (its agent takes no commands)").arg(head);
    case Lease::Unknown:
    case Lease::NotTaken:
        break;
    }
    return tr("%1: viewing").arg(head);
}

// May be called after any change, as an unchanged text is not told again. The lease's end is part
// of the text, so renewals do change it.
void RemoteRobot::tellStatus()
{
    const QString text = statusText();
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}

qint64 RemoteRobot::samplesMissed(int motor) const
{
    if (motor < 0 || motor >= Board::motorCount)
        return 0;
    // Counts since the last start(), which resets all motors.
    return m_motors[size_t(motor)].missed;
}

/*
 * Carries one robot's board events to a broker, a database and recording files, and brings
 * register commands back from the broker. start() builds the outputs that are switched on, leaves
 * the others null, opens the session and runs four timers; one of them pumps the session, whose
 * signals land in the on... slots. A command travels from onMqttMessage() through the lease to the
 * session and comes back through onCommandSent() to be stored. Leases and intervals run on
 * m_clock, while the times sent out are UTC.
 */
#include "agent.h"

#include "boardsession.h"
#include "linepoint.h"
#include "lineprotocolwriter.h"
#include "linkhealth.h"
#include "motorhealth.h"
#include "mqttclient.h"
#include "recordrow.h"
#include "rotatingrecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// toRegisterCommand() compares against the same text, so a commander sets a register by the name
// under which its state is published.
QString shownRegisterName(Board::Register reg)
{
    return QString::fromLatin1(Board::registerName(reg));
}

} // namespace

// Only wires things up: no timer runs and the session stays closed until start(). The slots are
// connected here so that nothing the session emits while opening is missed. The session is not
// owned, and stop(), which the destructor calls, still uses it, so it must outlive a running
// agent.
Agent::Agent(const AgentConfig &config, BoardSession *session, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_topics(config.robot)
    , m_session(session)
    , m_updateTimer(new QTimer(this))
    , m_healthTimer(new QTimer(this))
    , m_batchTimer(new QTimer(this))
    , m_linkTimer(new QTimer(this))
    , m_lease(config.leaseMs)
{
    m_clock.start();
    // The board library is serviced often: its queues are bounded.
    m_updateTimer->setInterval(2);
    m_updateTimer->setTimerType(Qt::PreciseTimer);
    // One tick drains everything that is waiting: update() is called until it returns false, so a
    // burst does not have to wait for further 2 ms ticks.
    connect(m_updateTimer, &QTimer::timeout, m_session, [this] {
        while (m_session->update()) {
        }
    });
    m_healthTimer->setInterval(250);
    connect(m_healthTimer, &QTimer::timeout, m_session, &BoardSession::checkHealth);
    m_batchTimer->setInterval(batchIntervalMs);
    m_batchTimer->setTimerType(Qt::PreciseTimer);
    connect(m_batchTimer, &QTimer::timeout, this, &Agent::publishBatches);
    m_linkTimer->setInterval(linkIntervalMs);
    connect(m_linkTimer, &QTimer::timeout, this, &Agent::publishLink);

    connect(m_session, &BoardSession::sampleReceived, this, &Agent::onSample);
    connect(m_session, &BoardSession::stateReported, this, &Agent::onState);
    connect(m_session, &BoardSession::firmwareReported, this, &Agent::onFirmware);
    connect(m_session, &BoardSession::commandSent, this, &Agent::onCommandSent);
    connect(m_session, &BoardSession::bindFailed, this, [this] {
        emit message(tr("cannot bind UDP port %1: another program holds it").arg(Board::localPort));
    });
}

// Harmless after an explicit stop(), because stop() returns at once when the timers no longer run.
Agent::~Agent()
{
    stop();
}

// Returns false only when the broker client cannot start; the session is then unopened and no
// timer runs. A recording that fails is merely reported through message(). The outputs are built
// before the session opens, so its first events already find them.
bool Agent::start(QString *error)
{
    if (m_config.mqttEnabled) {
        MqttClient::Settings mqtt = m_config.mqtt;
        // The will must be set before the client is made, since it is handed over with the
        // connection. The broker sends it at a moment nobody knows yet, hence the time 0. Its
        // cause "lost" tells a broken connection from the "stopped" that stop() publishes.
        mqtt.willTopic = m_topics.online();
        mqtt.willPayload = FleetMessage::object(m_config.robot, 0,
            {{QStringLiteral("online"), false}, {QStringLiteral("cause"), QStringLiteral("lost")}});
        m_mqtt = new MqttClient(mqtt, this);
        connect(m_mqtt, &MqttClient::connectedChanged, this, &Agent::onMqttConnected);
        connect(m_mqtt, &MqttClient::connectFailed, this, [this](const QString &reason) {
            emit message(tr("broker: %1").arg(reason));
        });
        connect(m_mqtt, &MqttClient::messageReceived, this, &Agent::onMqttMessage);
        // Depends on acceptCommands alone, not on TLS: an agent that refuses commands for want of
        // TLS still receives them and can answer with the reason in m_commandsRefusal.
        if (m_config.acceptCommands)
            m_mqtt->subscribe(m_topics.commandFilter(), 1);
        if (!m_mqtt->start(error))
            return false;
    }
    // Commands are allowed when they are accepted and either the broker link uses TLS, or the
    // broker is on loopback and the configuration permits that without TLS. Both conditions of the
    // second case are needed: the permission has no effect for a remote broker.
    if (!m_config.acceptCommands) {
        m_commandsRefusal = tr("this agent takes no commands");
    } else if (!m_config.mqtt.tls()
        && !(m_config.commandsWithoutTlsOnLoopback && m_config.mqtt.isLoopback())) {
        m_commandsRefusal = tr("commands need TLS to the broker");
        emit message(tr("commands are refused: no TLS to the broker, and commands without it "
                        "are not allowed on loopback"));
    } else {
        m_commandsAllowed = true;
    }
    if (m_config.databaseEnabled)
        m_database = new LineProtocolWriter(m_config.database, this);
    if (m_config.recordingEnabled) {
        RotatingRecorder::Settings recording = m_config.recording;
        if (recording.tool.isEmpty())
            recording.tool = QStringLiteral("qx31agent");
        m_recorder = new RotatingRecorder(recording, this);
        connect(m_recorder, &RotatingRecorder::failed, this, [this](const QString &reason) {
            emit message(tr("recording: %1").arg(reason));
        });
        QString recordError;
        if (!m_recorder->start(&recordError))
            emit message(tr("recording: %1").arg(recordError));
    }
    // An interval of 0 leaves m_health null, which also keeps onSample() from feeding it.
    if (m_config.healthIntervalMs > 0) {
        m_health = new MotorHealth(m_config.healthWindowMs, this);
        // Builds the same result twice, as a JSON object for the broker and as a point for the
        // database, with one shared time. A field added to one does not appear in the other by
        // itself.
        connect(m_health, &MotorHealth::identified, this, [this](const MotorHealth::Result &r) {
            const qint64 now = utcNow();
            QJsonObject fields {{QStringLiteral("motor"), r.motor},
                {QStringLiteral("identified"), bool(r.identification)},
                {QStringLiteral("samples"), r.samples}};
            LinePoint point(QStringLiteral("health"));
            point.tag(QStringLiteral("motor"), QString::number(r.motor))
                .tag(QStringLiteral("robot"), m_config.robot)
                .field(QStringLiteral("identified"), bool(r.identification))
                .field(QStringLiteral("samples"), r.samples);
            // Model values exist only when the identification succeeded; otherwise the refusal
            // text takes their place, and "identified" tells readers which set to expect.
            if (r.identification) {
                const Identification &id = *r.identification;
                const PlantModel &m = id.model;
                fields.insert(QStringLiteral("gain_rpm_per_unit"), m.gainRpmPerUnit());
                fields.insert(QStringLiteral("time_constant_ms"), m.timeConstantMs());
                fields.insert(QStringLiteral("friction_units"), m.frictionUnits());
                fields.insert(QStringLiteral("dead_time_ms"), m.deadTimeMs());
                fields.insert(QStringLiteral("nrmse"), id.nrmse);
                const ModelCheck &check = id.check;
                QJsonArray warnings;
                for (const ModelCheck::Warning &warning : check.warnings)
                    warnings.append(warning.text);
                // The broker gets the verdict as a word along with the warning texts; the database
                // gets it as the boolean model_fits, without the texts.
                fields.insert(QStringLiteral("model_check"),
                    check.fits() ? QStringLiteral("fits") : QStringLiteral("doubtful"));
                fields.insert(QStringLiteral("warnings"), warnings);
                fields.insert(QStringLiteral("gain_uncertainty"), check.gainUncertainty);
                fields.insert(QStringLiteral("time_constant_uncertainty_ms"),
                    check.timeConstantUncertaintyMs);
                fields.insert(QStringLiteral("dead_time_low_ms"), check.deadTimeLowMs);
                fields.insert(QStringLiteral("dead_time_high_ms"), check.deadTimeHighMs);
                point.field(QStringLiteral("model_fits"), check.fits())
                    .field(QStringLiteral("gain_uncertainty"), check.gainUncertainty)
                    .field(QStringLiteral("time_constant_uncertainty_ms"),
                        check.timeConstantUncertaintyMs)
                    .field(QStringLiteral("dead_time_low_ms"), check.deadTimeLowMs)
                    .field(QStringLiteral("dead_time_high_ms"), check.deadTimeHighMs);
                point.field(QStringLiteral("gain_rpm_per_unit"), m.gainRpmPerUnit())
                    .field(QStringLiteral("time_constant_ms"), m.timeConstantMs())
                    .field(QStringLiteral("friction_units"), m.frictionUnits())
                    .field(QStringLiteral("dead_time_ms"), m.deadTimeMs())
                    .field(QStringLiteral("nrmse"), id.nrmse);
            } else {
                fields.insert(QStringLiteral("refusal"), r.refusal);
                point.field(QStringLiteral("refusal"), r.refusal);
            }
            publishRetained(m_topics.health(r.motor),
                FleetMessage::object(m_config.robot, now, fields));
            if (m_database)
                m_database->add(point.line(now));
        });
        // Shares the 250 ms timer with the link check, so a run can come about a quarter of a
        // second after it is due. The next one is counted from the actual run, not from the due
        // time, so late runs do not pile up.
        connect(m_healthTimer, &QTimer::timeout, this, [this] {
            if (m_clock.elapsed() >= m_nextHealthMs) {
                m_nextHealthMs = m_clock.elapsed() + m_config.healthIntervalMs;
                m_health->run();
            }
        });
        // m_clock started in the constructor, so the first run waits a full interval instead of
        // judging motors with hardly any samples.
        m_nextHealthMs = m_config.healthIntervalMs;
    }

    // Monitoring is requested after the session opens. m_sender is empty here, so these commands
    // are stored as the agent's own.
    m_session->open(m_config.address);
    for (const int motor : m_config.monitoredMotors)
        m_session->send(Board::RegisterCommand::monitoring(unsigned(motor), Board::MonitorOn));
    m_updateTimer->start();
    m_healthTimer->start();
    m_batchTimer->start();
    m_linkTimer->start();
    emit message(tr("robot %1: board at %2").arg(m_config.robot, m_config.address));
    return true;
}

// The running update timer marks a started agent, so a second call, or one after a failed start(),
// does nothing. The order matters: drain the session, send the last batches, close the session,
// and only then end the recording, the database and the broker, which still take what the drain
// brings.
void Agent::stop()
{
    if (!m_updateTimer->isActive())
        return;
    m_updateTimer->stop();
    m_healthTimer->stop();
    m_batchTimer->stop();
    m_linkTimer->stop();
    // What the board library still holds goes everywhere, as all before.
    while (m_session->update()) {
    }
    // The batch timer is already stopped, so samples from the drain would otherwise stay in their
    // batches.
    publishBatches();
    m_session->close();
    if (m_recorder)
        m_recorder->stop();
    if (m_database) {
        // The last points, given a bounded while: a database that is down
        // keeps the agent no longer than this.
        QElapsedTimer waited;
        waited.start();
        // The writer needs the event loop to send, so events are processed in slices of up to 10
        // ms until it is idle or stopDrainMs has passed.
        m_database->flush();
        while (!m_database->isIdle() && waited.elapsed() < stopDrainMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Last, so that readers see the agent go offline after its final data.
    if (m_mqtt) {
        m_mqtt->stop(m_topics.online(),
            FleetMessage::object(m_config.robot, utcNow(),
                {{QStringLiteral("online"), false}, {QStringLiteral("cause"), QStringLiteral("stopped")}}));
    }
}

// Wall-clock time, for messages and points. It can jump when the PC's clock is set, so durations
// are measured with m_clock instead.
qint64 Agent::utcNow() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Example: at UTC 1,000,000 a sample with board time 5,000 sets the offset to 995,000, and the
// next at 5,010 becomes 1,000,010 however late it arrives. If the board restarts and sends 20 at
// UTC 1,006,000, the result 995,020 is 10,980 ms off, so the offset becomes 1,005,980. The 32-bit
// counter's wrap after about 49.7 days is caught in the same way. All motors share the one offset.
qint64 Agent::sampleUtcMs(std::uint32_t boardMs)
{
    // The board's ms on the PC's clock: one motor's samples never share a
    // time (the database would keep only the last of them), and their
    // spacing is the board's. Placed anew when the board's clock jumps
    // (a restart) or drifts from the PC's by more than a second.
    const qint64 now = utcNow();
    qint64 t = m_boardToUtcMs + boardMs;
    if (!m_boardClockPlaced || std::abs(t - now) > maxClockDriftMs) {
        m_boardToUtcMs = now - qint64(boardMs);
        m_boardClockPlaced = true;
        t = now;
    }
    return t;
}

// The range check guards the index into m_motors. After it, each output takes the sample on its
// own terms: the recording and the health check get every one, the broker gets them in batches and
// the database gets a thinned series.
void Agent::onSample(int motor, const Board::MotorSample &sample)
{
    if (motor < 0 || motor >= Board::motorCount)
        return;
    Motor &m = m_motors[motor];
    ++m.count;
    if (m_recorder)
        m_recorder->addMessageA(quint32(motor), sample);
    // Without a broker nothing would ever empty the batch, so it is not filled.
    if (m_mqtt)
        m.batch.append(sample);
    if (m_health)
        m_health->add(motor, sample);
    if (m_database && m_config.sampleEvery > 0) {
        // Stores the first sample and then one in sampleEvery. With 3, the counter is set to 3 and
        // drops to 2, 1 and 0, so samples 0, 3 and 6 go in. Each motor counts for itself, and a
        // setting of 0 stores none.
        if (m.untilDatabase == 0) {
            m_database->add(LinePoint(QStringLiteral("sample"))
                                .tag(QStringLiteral("motor"), QString::number(motor))
                                .tag(QStringLiteral("robot"), m_config.robot)
                                .field(QStringLiteral("board_ms"), qint64(sample.time))
                                .field(QStringLiteral("speed_setpoint_rpm"), sample.speedSetPoint)
                                .field(QStringLiteral("actual_speed_rpm"), sample.actualSpeed)
                                .field(QStringLiteral("current_a"), sample.current)
                                .field(QStringLiteral("control_value"), qint64(sample.controlValue))
                                .field(QStringLiteral("position_ticks"), qint64(sample.position))
                                .line(sampleUtcMs(sample.time)));
            m.untilDatabase = m_config.sampleEvery;
        }
        --m.untilDatabase;
    }
}

// Sends one message per motor that has new samples; a motor without any sends nothing.
void Agent::publishBatches()
{
    if (!m_mqtt)
        return;
    const qint64 now = utcNow();
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        Motor &m = m_motors[motor];
        if (m.batch.isEmpty())
            continue;
        FleetMessage::Samples batch;
        batch.motor = motor;
        // The running number of the batch's first sample. It advances even when publishing fails,
        // so readers can see a gap: after batches of 10 starting at 0 and 10, a lost second batch
        // shows as a jump from 0 to 20.
        batch.first = m.published;
        batch.utcMs = now;
        // Swapping empties the motor's batch without copying the samples, and leaves it ready for
        // new ones whether or not the publish succeeds.
        batch.samples.swap(m.batch);
        m.published += batch.samples.size();
        if (!m_mqtt->publish(m_topics.samples(motor), FleetMessage::samples(m_config.robot, batch), 0,
                false))
            m_samplesNotPublished += batch.samples.size();
    }
}

// Each register, and each motor of a motor register, is published to a retained topic, so a reader
// that joins later still learns the last reported value. The motor appears in the message and as a
// tag only where the register belongs to one.
void Agent::onState(Board::Register reg, uint motor, int state)
{
    if (m_recorder)
        m_recorder->addState(reg, motor, state);
    const QString name = shownRegisterName(reg);
    const qint64 now = utcNow();
    QJsonObject fields {{QStringLiteral("name"), name}, {QStringLiteral("value"), state}};
    if (Board::isMotorRegister(reg))
        fields.insert(QStringLiteral("motor"), int(motor));
    publishRetained(m_topics.state(name, int(motor)), FleetMessage::object(m_config.robot, now, fields));
    if (m_database) {
        LinePoint point(QStringLiteral("state"));
        if (Board::isMotorRegister(reg))
            point.tag(QStringLiteral("motor"), QString::number(motor));
        m_database->add(point.tag(QStringLiteral("name"), name)
                            .tag(QStringLiteral("robot"), m_config.robot)
                            .field(QStringLiteral("value"), qint64(state))
                            .line(now));
    }
}

// Retained like the states, so a late subscriber need not wait for the board to report its
// firmware again.
void Agent::onFirmware(const QString &text)
{
    if (m_recorder)
        m_recorder->addFirmware(text);
    const qint64 now = utcNow();
    publishRetained(m_topics.firmware(),
        FleetMessage::object(m_config.robot, now, {{QStringLiteral("text"), text}}));
    if (m_database)
        m_database->add(LinePoint(QStringLiteral("firmware"))
                            .tag(QStringLiteral("robot"), m_config.robot)
                            .field(QStringLiteral("text"), text)
                            .line(now));
}

// Handles the agent's own commands and those of commanders alike; m_sender tells them apart. It is
// set only while handleCommand() is sending, and an empty one is stored in the database as
// "agent".
void Agent::onCommandSent(const Board::RegisterCommand &command, Board::CommandSource source)
{
    if (m_recorder) {
        if (m_sender.isEmpty())
            m_recorder->addCommand(command, source);
        else
            m_recorder->addCommandFrom(m_sender, command);
    }
    if (m_database) {
        LinePoint point(QStringLiteral("command"));
        if (Board::isMotorRegister(command.reg))
            point.tag(QStringLiteral("motor"), QString::number(command.motor));
        point.tag(QStringLiteral("name"), shownRegisterName(command.reg))
            .tag(QStringLiteral("robot"), m_config.robot)
            .field(QStringLiteral("sender"), m_sender.isEmpty() ? QStringLiteral("agent") : m_sender);
        // The gains do not fit one value, so a PID command has three fields of its own and no
        // "value".
        if (command.reg == Board::Register::Pid)
            point.field(QStringLiteral("kp"), command.kp)
                .field(QStringLiteral("ki"), command.ki)
                .field(QStringLiteral("kd"), command.kd);
        else
            point.field(QStringLiteral("value"), qint64(command.state));
        m_database->add(point.line(utcNow()));
    }
}

// Remembers the payload even without a connection, so onMqttConnected() can deliver it later. One
// entry is kept per topic, and a newer payload replaces the older.
void Agent::publishRetained(const QString &topic, const QByteArray &payload)
{
    m_retained.insert(topic, payload);
    if (m_mqtt)
        m_mqtt->publish(topic, payload, 1, true);
}

void Agent::onMqttConnected(bool connected)
{
    if (!connected) {
        emit message(tr("broker: disconnected"));
        return;
    }
    emit message(tr("broker: connected"));
    // Sent on every connection, because the will may have announced a loss in the meantime. It is
    // not kept in m_retained, so its time is that of this connection.
    m_mqtt->publish(m_topics.online(), FleetMessage::object(m_config.robot, utcNow(),
        {{QStringLiteral("online"), true}}), 1, true);
    for (auto it = m_retained.cbegin(); it != m_retained.cend(); ++it)
        m_mqtt->publish(it.key(), it.value(), 1, true);
    // The stored lease may have run out or changed hands during the outage, so a fresh one follows
    // the old. It must stay after the loop, since it writes to m_retained while the loop iterates
    // over it.
    publishLease();
}

// Gathers the counters of all parts once a second, so that losses on any path become visible. The
// totals keep growing over the agent's run; a reader gets a rate from the difference of two
// reports.
void Agent::publishLink()
{
    const LinkHealth *health = m_session->health();
    const qint64 now = utcNow();
    qint64 samples = 0;
    for (const Motor &m : m_motors)
        samples += m.count;
    const qint64 mqttDropped = m_mqtt ? m_mqtt->dropped() : 0;
    QJsonObject fields {
        {QStringLiteral("datagrams_per_s"), health->datagramsPerSecond()},
        {QStringLiteral("lost_share"), health->lostShare()},
        {QStringLiteral("newest_age_ms"), health->newestAgeMs()},
        {QStringLiteral("stale"), health->isStale()},
        {QStringLiteral("samples"), samples},
        {QStringLiteral("samples_not_published"), m_samplesNotPublished},
        {QStringLiteral("mqtt_dropped"), mqttDropped},
    };
    if (m_database) {
        fields.insert(QStringLiteral("db_written"), m_database->written());
        fields.insert(QStringLiteral("db_dropped"), m_database->dropped());
        fields.insert(QStringLiteral("db_refused"), m_database->refused());
        fields.insert(QStringLiteral("db_buffered"), m_database->buffered());
        fields.insert(QStringLiteral("db_reachable"), m_database->isReachable());
    }
    if (m_recorder) {
        fields.insert(QStringLiteral("recording"), m_recorder->currentPath());
        fields.insert(QStringLiteral("recording_lost"), m_recorder->lost());
    }
    // Bypasses publishRetained() on purpose of freshness: a report is outdated a second later, so
    // none is stored for the next connection.
    if (m_mqtt && m_mqtt->isConnected())
        m_mqtt->publish(m_topics.link(), FleetMessage::object(m_config.robot, now, fields), 0, true);
    if (m_database) {
        LinePoint point(QStringLiteral("link"));
        point.tag(QStringLiteral("robot"), m_config.robot);
        // Reuses the JSON fields, so a number or boolean added above reaches the database too.
        // Texts such as the recording's path are left out.
        for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
            if (it.value().isBool())
                point.field(it.key(), it.value().toBool());
            else if (it.value().isDouble())
                point.field(it.key(), it.value().toDouble());
        }
        m_database->add(point.line(now));
    }
    // A lease that ran out is said once.
    if (m_lease.holder(m_clock.elapsed()) != m_leaseHolderPublished)
        publishLease();
}

// Notes the holder it announces, which lets publishLink() notice an expiry by comparison. Without
// a holder the field is null and no expiry is given.
void Agent::publishLease()
{
    const QString holder = m_lease.holder(m_clock.elapsed());
    m_leaseHolderPublished = holder;
    QJsonObject fields {{QStringLiteral("holder"), holder.isEmpty() ? QJsonValue() : QJsonValue(holder)},
        {QStringLiteral("commands"), m_commandsAllowed}};
    // The lease expires on m_clock's scale, which means nothing to readers, so the remaining time
    // is added to UTC. With m_clock at 5,000 and expiry at 15,000, that is 10,000 ms from now.
    if (!holder.isEmpty())
        fields.insert(QStringLiteral("expires_utc_ms"),
            utcNow() + (m_lease.expiresAtMs() - m_clock.elapsed()));
    publishRetained(m_topics.lease(), FleetMessage::object(m_config.robot, utcNow(), fields));
}

// Not retained: an answer concerns one command, and a later subscriber would take it for a new
// one. The id lets the commander match it.
void Agent::reply(const QString &commander, const QString &id, bool ok, const QString &error,
    const QString &holder)
{
    QJsonObject fields {{QStringLiteral("id"), id}, {QStringLiteral("ok"), ok}};
    if (!error.isEmpty())
        fields.insert(QStringLiteral("error"), error);
    if (!holder.isEmpty())
        fields.insert(QStringLiteral("holder"), holder);
    if (m_mqtt)
        m_mqtt->publish(m_topics.reply(commander), FleetMessage::object(m_config.robot, utcNow(), fields), 1,
            false);
}

// The commander's name comes from the topic, not from the payload. Messages on other topics are
// dropped without an answer, as there is nobody to address; each one from a commander gets a
// reply.
void Agent::onMqttMessage(const QString &topic, const QByteArray &payload)
{
    const QString commander = m_topics.commanderOf(topic);
    if (commander.isEmpty())
        return;
    FleetMessage::Command command;
    QString error;
    if (!FleetMessage::parseCommand(payload, &command, &error)) {
        reply(commander, command.id, false, error);
        return;
    }
    if (!m_commandsAllowed) {
        reply(commander, command.id, false, m_commandsRefusal);
        return;
    }
    handleCommand(commander, command);
}

// A "release" ends here, and any other operation takes or renews the lease. One reading of the
// clock serves all lease calls, so they cannot disagree about an expiry that falls between them.
void Agent::handleCommand(const QString &commander, const FleetMessage::Command &command)
{
    const qint64 now = m_clock.elapsed();
    if (command.op == QLatin1String("release")) {
        const bool released = m_lease.release(commander, now);
        reply(commander, command.id, released,
            released ? QString() : tr("%1 holds no lease").arg(commander));
        publishLease();
        return;
    }
    Board::RegisterCommand registerCommand;
    QString error;
    // Checked before the lease is requested, so a malformed command neither takes nor prolongs
    // one.
    if (command.op == QLatin1String("set")
        && !toRegisterCommand(command, &registerCommand, &error)) {
        reply(commander, command.id, false, error);
        return;
    }
    // Read before request() changes it: it names the holder in a refusal and tells a new lease
    // from a renewal, which is not logged.
    const QString before = m_lease.holder(now);
    if (m_lease.request(commander, now) == CommandLease::Outcome::Refused) {
        reply(commander, command.id, false, tr("the lease is held by %1").arg(before), before);
        return;
    }
    if (before != commander)
        emit message(tr("lease taken by %1").arg(commander));
    // Renewed too, so that every reader's expiry stays true.
    publishLease();
    if (command.op == QLatin1String("set")) {
        // The name is set only around send(), so that onCommandSent(), called from within it,
        // credits the commander. Left set, it would also claim the agent's later commands.
        m_sender = commander;
        m_session->send(registerCommand);
        m_sender.clear();
    }
    reply(commander, command.id, true, QString(), commander);
}

// Checks the register, then the motor, then the value. On success only *out is written, on failure
// only *error.
bool Agent::toRegisterCommand(const FleetMessage::Command &command, Board::RegisterCommand *out,
    QString *error) const
{
    const QString &name = command.reg;
    std::optional<Board::Register> found;
    QStringList names;
    // Walks all registers even after a match, because the collected names make up the error text.
    for (const Board::Register r : Board::registers) {
        names.append(QString::fromLatin1(Board::registerName(r)));
        if (name == names.last())
            found = r;
    }
    if (!found) {
        *error = tr("register must be %1").arg(names.join(QStringLiteral(", ")));
        return false;
    }
    const Board::Register reg = *found;
    if (Board::isMotorRegister(reg) && (command.motor < 0 || command.motor >= Board::motorCount)) {
        *error = tr("motor must be 0 to %1").arg(Board::motorCount - 1);
        return false;
    }
    // Unchecked for a register without a motor, where -1 would turn into a huge number; the cases
    // that take no motor do not use it.
    const unsigned motor = unsigned(command.motor);
    // Tests the value against a fixed list and, on failure, writes an error that names the
    // permitted values.
    auto valueIn = [&](std::initializer_list<qint64> allowed) {
        for (const qint64 v : allowed) {
            if (command.value == v)
                return true;
        }
        QStringList texts;
        for (const qint64 v : allowed)
            texts.append(QString::number(v));
        *error = tr("%1 takes the value %2").arg(name, texts.join(QStringLiteral(", ")));
        return false;
    };
    // A new register needs its own case here: without one the function would return true with *out
    // untouched.
    switch (reg) {
    case Board::Register::ComCtrl:
        if (!valueIn({Board::ComCtrlDisabled, Board::ComCtrlSerial, Board::ComCtrlTelnet}))
            return false;
        *out = Board::RegisterCommand::comCtrl(unsigned(command.value));
        break;
    case Board::Register::MotorControl:
        if (!valueIn({Board::InternalController, Board::ExternalController,
                Board::SetPointProportional}))
            return false;
        *out = Board::RegisterCommand::controlMode(motor, unsigned(command.value));
        break;
    case Board::Register::MotorMonitor:
        if (!valueIn({Board::MonitorOff, Board::MonitorOn}))
            return false;
        *out = Board::RegisterCommand::monitoring(motor, unsigned(command.value));
        break;
    case Board::Register::AccelLimits:
        if (!valueIn({0, 1}))
            return false;
        *out = Board::RegisterCommand::accelLimits(command.value == 1);
        break;
    case Board::Register::Pid:
        // The board command holds floats, so finite is not enough: 1e39 is a valid double but
        // exceeds the largest float, about 3.4e38.
        for (const double gain : {command.kp, command.ki, command.kd}) {
            if (!std::isfinite(gain) || std::abs(gain) > std::numeric_limits<float>::max()) {
                *error = tr("PID takes kp, ki and kd, each a finite number");
                return false;
            }
        }
        *out = Board::RegisterCommand::gains(motor, float(command.kp), float(command.ki),
            float(command.kd));
        break;
    }
    return true;
}

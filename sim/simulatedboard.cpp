/*
 * Applies decoded commands to the registers and motor models, and runs the models in 1 ms steps
 * while turning elapsed time into measurement messages. Both paths build what they return through
 * datagram(), which hands out the sequence numbers, so the order of building is the order of
 * numbering. Time moves only in advanceTo(), so a command acts on the motors as the last call left
 * them.
 */
#include "simulatedboard.h"

#include <cmath>
#include <variant>

using namespace qx31proto;

namespace {

// One cycle of the default profile: rest, steps up, a reversal.
constexpr double ProfileLevels[] = {0.0, 0.5, 1.0, 0.25, -0.5, -1.0};

bool validMotor(quint32 motor)
{
    // The number is unsigned, so this one comparison covers the whole range.
    return motor < quint32(Board::motorCount);
}

} // namespace

SimulatedBoard::SimulatedBoard(const QByteArray &firmwareVersion)
    : m_firmwareVersion(firmwareVersion)
{
    // The arrays have no initialisers, so they are filled here; InternalController is also the
    // mode a new MotorModel starts in.
    m_motorControl.fill(Board::InternalController);
    m_monitoring.fill(Board::MonitorOff);
}

SetPointProfile SimulatedBoard::defaultProfile(quint32 stepMs)
{
    QList<double> levels;
    for (double level : ProfileLevels)
        levels.append(level * ProfileSetPointRpm);
    return SetPointProfile::steps(levels, stepMs);
}

double SimulatedBoard::profileLevel(int motor, quint32 timeMs)
{
    // Built once, on the first call. For motor 1, 4000 ms is 3500 ms into the cycle, where the
    // set-point is 300 rpm and the level 0.5.
    static const SetPointProfile profile = defaultProfile();
    return profile.setPoint(motor, timeMs) / ProfileSetPointRpm;
}

void SimulatedBoard::setPlant(int motor, const MotorModel::Plant &plant)
{
    // The motor's number as seed gives the motors different noise that repeats from run to run.
    m_motors[motor].setPlant(plant, std::uint64_t(motor));
}

QByteArray SimulatedBoard::datagram(const BoardMessage &message)
{
    std::uint8_t buffer[MaxDatagramSize];
    const std::size_t size = encode(message, m_sequence, buffer, sizeof buffer);
    if (size == 0)
        return {};
    // Counted up only after encoding succeeded, so a message that failed to encode leaves no gap
    // in the numbering.
    ++m_sequence;
    return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
}

QList<QByteArray> SimulatedBoard::allStates()
{
    QList<QByteArray> out {datagram(ComCtrlState {m_comCtrl})};
    for (int m = 0; m < Board::motorCount; ++m)
        out.append(datagram(MotorCtrlState {quint8(m), m_motorControl[m]}));
    for (int m = 0; m < Board::motorCount; ++m)
        out.append(datagram(MotorMonitorState {quint8(m), m_monitoring[m]}));
    return out;
}

QList<QByteArray> SimulatedBoard::handleDatagram(
    const char *data, qsizetype size, QString *description)
{
    // A negative size is caught before the cast, which would turn it into a huge length.
    const std::optional<CommandDatagram> decoded
        = size < 0 ? std::nullopt : decodeCommand(data, std::size_t(size));
    auto describe = [description](const QString &text) {
        if (description)
            *description = text;
    };
    if (!decoded) {
        describe(QStringLiteral("malformed datagram of %1 bytes ignored").arg(size));
        return {};
    }
    const Command &command = decoded->command;

    if (std::holds_alternative<RequestFirmwareVersion>(command)) {
        describe(QStringLiteral("firmware version request"));
        // A board reports all its registers after it answered.
        QList<QByteArray> out {datagram(FirmwareVersion {m_firmwareVersion.toStdString()})};
        // Appended after the answer was built, so the states carry the higher sequence numbers.
        out.append(allStates());
        return out;
    }
    if (const auto *c = std::get_if<SetComCtrl>(&command)) {
        describe(QStringLiteral("COMCTRL %1").arg(c->state));
        m_comCtrl = qint32(c->state);
        return {datagram(ComCtrlState {m_comCtrl})};
    }
    if (const auto *c = std::get_if<SetMotorCtrl>(&command)) {
        describe(QStringLiteral("MCTRL motor %1 state %2").arg(c->motor).arg(c->state));
        if (!validMotor(c->motor))
            return {};
        // The state is stored and reported back whatever its value; the model coasts on one that
        // is no control state.
        m_motorControl[c->motor] = qint32(c->state);
        m_motors[c->motor].setMode(m_motorControl[c->motor]);
        return {datagram(MotorCtrlState {quint8(c->motor), m_motorControl[c->motor]})};
    }
    if (const auto *c = std::get_if<SetMotorMonitor>(&command)) {
        describe(QStringLiteral("MMONITOR motor %1 state %2").arg(c->motor).arg(c->state));
        if (!validMotor(c->motor))
            return {};
        m_monitoring[c->motor] = qint32(c->state);
        // Starting from zero credit puts the first sample a full interval after the command: 10 ms
        // at 100 Hz.
        m_sampleCredit[c->motor] = 0;
        return {datagram(MotorMonitorState {quint8(c->motor), m_monitoring[c->motor]})};
    }
    if (const auto *c = std::get_if<SetPid>(&command)) {
        describe(QStringLiteral("PID motor %1 kp %2 ki %3 kd %4")
                     .arg(c->motor)
                     .arg(double(c->kp))
                     .arg(double(c->ki))
                     .arg(double(c->kd)));
        if (validMotor(c->motor))
            m_motors[c->motor].setGains(c->kp, c->ki);
        return {};
    }
    // std::get throws if the command holds another type, so a new command needs its own branch
    // above this line.
    const bool enable = std::get<SetAccelLimits>(command).enable;
    describe(QStringLiteral("accel limits %1").arg(enable ? "on" : "off"));
    m_accelLimits = enable;
    for (MotorModel &motor : m_motors)
        motor.setAccelLimitEnabled(enable);
    return {};
}

void SimulatedBoard::step()
{
    // Time moves first, so the set-point is the one for the end of the step, and a sample taken
    // afterwards carries that same time.
    ++m_time;
    for (int m = 0; m < Board::motorCount; ++m) {
        // With the set-point source disabled no set-point reaches the board.
        const double rpm
            = m_comCtrl == Board::ComCtrlDisabled ? 0.0 : m_profiles[m].setPoint(m, m_time);
        m_motors[m].setSpeedSetPointInput(rpm);
        // The external control value that makes mode 3 follow the same set-point.
        m_motors[m].setExternalControl(rpm / MotorModel::ProportionalRpmPerUnit);
        m_motors[m].step();
    }
}

QList<QByteArray> SimulatedBoard::advanceTo(quint32 nowMs, double rateHz)
{
    QList<QByteArray> out;
    // Credit in samples times 1000, so that whole rates add up exactly.
    const double creditPerStep = std::isfinite(rateHz) && rateHz > 0 ? rateHz : 0.0;
    // The signed difference keeps the loop right when the ms counter wraps around, and makes a
    // nowMs at or before the present time do nothing.
    while (qint32(nowMs - m_time) > 0) {
        step();
        for (int m = 0; m < Board::motorCount; ++m) {
            if (m_monitoring[m] == Board::MonitorOff)
                continue;
            m_sampleCredit[m] += creditPerStep;
            // At 100 Hz the credit reaches 1000 on the tenth step; at 2500 Hz a step yields two or
            // three messages with the same time. The remainder carries over, so the average rate
            // holds. An infinite credit would never leave this loop, hence the finite check above.
            for (; m_sampleCredit[m] >= 1000.0; m_sampleCredit[m] -= 1000.0)
                out.append(messageA(m));
        }
    }
    return out;
}

QByteArray SimulatedBoard::messageA(int motor)
{
    const MotorModel &model = m_motors[motor];
    MessageA message;
    message.motor = quint8(motor);
    message.sample.time = m_time;
    message.sample.speedSetPoint = float(model.speedSetPoint());
    message.sample.actualSpeed = float(model.actualSpeed());
    message.sample.current = float(model.current());
    message.sample.controlValue = model.controlValue();
    message.sample.position = model.position();
    return datagram(message);
}

#ifndef SIMULATEDBOARD_H
#define SIMULATEDBOARD_H

#include "boardvalues.h"
#include "motormodel.h"
#include "protocol.h"
#include "setpointprofile.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// The simulated board without any I/O: its registers, its four motors, the
// speed set-point profile that stands in for the set-point source, and the
// datagrams it answers and streams, numbered in one sequence.
class SimulatedBoard
{
public:
    // Registers after power-up.
    static constexpr int InitialComCtrl = Board::ComCtrlSerial;
    // The default profile: every ProfileStepMs the next of its levels (-1 to 1)
    // times ProfileSetPointRpm.
    static constexpr quint32 ProfileStepMs = 3000;
    static constexpr double ProfileSetPointRpm = 600.0; // set-point at level 1

    explicit SimulatedBoard(const QByteArray &firmwareVersion);

    // Decodes one datagram from the PC, applies the command and returns the
    // datagrams to send back. A malformed datagram or a motor number outside 0
    // to 3 changes nothing and gets no answer. description, when given, receives
    // one line naming the command.
    QList<QByteArray> handleDatagram(
        const char *data, qsizetype size, QString *description = nullptr);

    // Runs the motors up to nowMs (ms since start, 1 ms steps) and returns
    // message A of every monitored motor for each sampling instant passed, at
    // rateHz per motor.
    QList<QByteArray> advanceTo(quint32 nowMs, double rateHz);
    // Message A of one motor at the present time, whatever its monitoring.
    QByteArray messageA(int motor);

    // The set-point source's profile, the default one until set: of every
    // motor, or of one.
    void setProfile(const SetPointProfile &profile) { m_profiles.fill(profile); }
    void setProfile(int motor, const SetPointProfile &profile) { m_profiles[motor] = profile; }
    static SetPointProfile defaultProfile(quint32 stepMs = ProfileStepMs);
    // Level (-1 to 1) of a motor in the default profile at a time.
    static double profileLevel(int motor, quint32 timeMs);
    // Motor m's measurement noise is drawn from seed m.
    void setPlant(int motor, const MotorModel::Plant &plant);

    quint32 time() const { return m_time; }
    qint32 comCtrl() const { return m_comCtrl; }
    qint32 motorControl(int motor) const { return m_motorControl[motor]; }
    qint32 monitoring(int motor) const { return m_monitoring[motor]; }
    bool accelLimitsEnabled() const { return m_accelLimits; }
    const MotorModel &motor(int motor) const { return m_motors[motor]; }
    quint32 datagramsSent() const { return m_sequence; }

private:
    QByteArray datagram(const qx31proto::BoardMessage &message);
    QList<QByteArray> allStates();
    void step();

    QByteArray m_firmwareVersion;
    quint32 m_sequence = 0;
    quint32 m_time = 0;
    double m_sampleCredit[Board::motorCount] = {};

    qint32 m_comCtrl = InitialComCtrl;
    std::array<qint32, Board::motorCount> m_motorControl;
    std::array<qint32, Board::motorCount> m_monitoring;
    bool m_accelLimits = true;
    std::array<MotorModel, Board::motorCount> m_motors;
    std::array<SetPointProfile, Board::motorCount> m_profiles {
        defaultProfile(), defaultProfile(), defaultProfile(), defaultProfile()};
};

#endif // SIMULATEDBOARD_H

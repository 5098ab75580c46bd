#ifndef SIMULATEDTUNING_H
#define SIMULATEDTUNING_H

// The simulated board feeding a tuning session in the same process, without
// a socket: the commands the tool would send, applied to the board and noted
// by the session, and the board's message A as the dispatch delivers it.
// For the panel's tests and the help's screenshot of it.

#include "encoded.h"
#include "excitationprofile.h"
#include "simulatedboard.h"
#include "tuningsession.h"

namespace SimulatedTuning {

inline void command(SimulatedBoard &board, TuningSession &session, const qx31proto::Command &c)
{
    const QByteArray bytes = std::visit([](const auto &m) { return encoded(m); }, c);
    board.handleDatagram(bytes.constData(), bytes.size());
    if (const auto *accel = std::get_if<qx31proto::SetAccelLimits>(&c))
        session.noteAccelLimit(accel->enable);
    if (const auto *monitor = std::get_if<qx31proto::SetMotorMonitor>(&c))
        session.noteMonitoring(monitor->motor, monitor->state == Board::MonitorOn);
}

// Every monitored motor's message A until `untilMs` of the board, at rateHz.
inline void run(SimulatedBoard &board, TuningSession &session, quint32 untilMs, double rateHz)
{
    for (const QByteArray &d : board.advanceTo(untilMs, rateHz)) {
        const auto decoded = qx31proto::decodeBoardMessage(d.constData(), std::size_t(d.size()));
        if (decoded && std::holds_alternative<qx31proto::MessageA>(decoded->message)) {
            const auto &a = std::get<qx31proto::MessageA>(decoded->message);
            session.addSample(int(a.motor), a.sample);
        }
    }
}

// Motor 0 of a board that starts as the tool finds it: monitoring switched
// on, the acceleration limit on, its default set-points until `untilMs`.
inline void runMotor0(SimulatedBoard &board, TuningSession &session, quint32 untilMs, double rateHz)
{
    command(board, session, qx31proto::SetMotorMonitor {0, Board::MonitorOn});
    command(board, session, qx31proto::SetAccelLimits {true});
    run(board, session, untilMs, rateHz);
}

// A profile file's rows as the simulator plays them (qx31sim --profile).
inline SetPointProfile played(const ExcitationProfile &profile)
{
    QList<std::pair<quint32, double>> rows;
    for (const ExcitationProfile::Point &p : profile.points())
        rows.append({p.timeMs, p.rpm});
    return SetPointProfile::fromRows(rows);
}

} // namespace SimulatedTuning

#endif // SIMULATEDTUNING_H

#ifndef RECONNECTSTATE_H
#define RECONNECTSTATE_H

#include <QtGlobal>

#include <optional>

// When the tool asks the board for its firmware again, and which firmware
// answers begin a connection: the rule behind "Reconnect automatically", the
// monitoring sent again and the tuning file applied on connect. Without a
// window or a clock: times are milliseconds on any steady scale.
//
// A board is silent when it does not answer what the tool asked: a firmware
// request or a register command with nothing from the board since, or the
// stream of a motor the user monitors. A board that sends nothing because
// nothing was asked of it is not silent. A firmware answer begins a
// connection when the tool asked for it on opening the link, after silence
// or after the board's numbering started again (a restarted board); any other
// firmware datagram (a second answer, one nobody asked for) begins nothing.
class ReconnectState
{
public:
    // Unanswered this long, the board is silent and asked again, at most
    // this often.
    static constexpr qint64 silentAfterMs = 2000;

    // The link was opened and the firmware asked for.
    void opened(qint64 now);
    void closed();
    bool isOpen() const { return open; }

    // The tool sent a register command that the board answers with its state.
    void commandSent(qint64 now);
    // Any message from the board.
    void arrived(qint64 now);
    // The board numbered a datagram as after its power-up.
    void numberingRestarted();

    bool isSilent(qint64 now, bool streamExpected) const;
    // Whether to ask the board for its firmware now, when the user wants
    // it; true counts the request as sent.
    bool askNow(qint64 now, bool streamExpected, bool enabled);

    // A firmware answer arrived (after arrived()): true when it begins a
    // connection.
    bool firmwareArrived();

private:
    bool open = false;
    // The firmware request that waits for its answer.
    std::optional<qint64> asked;
    // The oldest of the requests and answered commands not answered since.
    std::optional<qint64> waiting;
    qint64 newest = 0;
    bool restarted = false;
};

#endif // RECONNECTSTATE_H

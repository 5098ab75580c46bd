// The simulator's command parser on arbitrary datagrams, mixed with time
// passing at any sampling rate. Every datagram the board sends back must be a
// valid board message numbered in one unbroken sequence; a malformed command
// or one for a motor beyond 3 changes no register and gets no answer; the
// control value stays within its range.
//
// The first byte picks where the board starts: at power-up, or a board that has
// run to a later level of its set-point profile with its motors turning. The
// profile rests for its first 3 s, so a short input would otherwise never see
// a motor move, and a long one would pay for seconds of 1 ms steps each run.
#include "boardvalues.h"
#include "protocol.h"
#include "simulatedboard.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qx31proto;

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_simcommand: %s\n", what);
        std::abort();
    }
}

struct Registers
{
    qint32 comCtrl;
    std::array<qint32, Board::motorCount> control;
    std::array<qint32, Board::motorCount> monitoring;
    bool accelLimits;

    explicit Registers(const SimulatedBoard &board)
        : comCtrl(board.comCtrl())
        , accelLimits(board.accelLimitsEnabled())
    {
        for (int m = 0; m < Board::motorCount; ++m) {
            control[m] = board.motorControl(m);
            monitoring[m] = board.monitoring(m);
        }
    }
    bool operator==(const Registers &o) const
    {
        return comCtrl == o.comCtrl && control == o.control && monitoring == o.monitoring
            && accelLimits == o.accelLimits;
    }
};

class Checker
{
public:
    explicit Checker(const SimulatedBoard &board)
        : m_sequence(board.datagramsSent())
    {
    }

    // The board's replies and samples: valid, and numbered one after another.
    void sent(const QList<QByteArray> &datagrams)
    {
        for (const QByteArray &d : datagrams) {
            const auto decoded = decodeBoardMessage(d.constData(), std::size_t(d.size()));
            check(decoded.has_value(), "the board sent a datagram the library rejects");
            check(decoded->sequence == m_sequence, "the board's sequence has a gap");
            ++m_sequence;
        }
    }

private:
    std::uint32_t m_sequence;
};

// Power-up, then 1.5 s into each level of the profile for motor 0 and just
// into it for motor 3, and once round to rest again: the motors at rest,
// speeding up, at full speed, slowing, reversing.
const std::vector<SimulatedBoard> &startingBoards()
{
    static const std::vector<SimulatedBoard> boards = [] {
        std::vector<SimulatedBoard> out;
        SimulatedBoard board(QByteArrayLiteral("QX31 fuzz"));
        out.push_back(board);
        for (quint32 level = 1; level <= 6; ++level) {
            board.advanceTo(level * SimulatedBoard::ProfileStepMs + 1501, 0);
            out.push_back(board);
        }
        return out;
    }();
    return boards;
}

void command(SimulatedBoard &board, Checker &checker, const QByteArray &datagram, bool describe)
{
    const Registers before(board);
    QString description;
    const QList<QByteArray> replies = board.handleDatagram(
        datagram.constData(), datagram.size(), describe ? &description : nullptr);
    checker.sent(replies);
    check(!describe || !description.isEmpty(), "a datagram went undescribed");

    const auto decoded = decodeCommand(datagram.constData(), std::size_t(datagram.size()));
    if (!decoded) {
        check(replies.isEmpty() && Registers(board) == before, "a malformed command had effect");
        return;
    }
    const Command &c = decoded->command;
    if (const auto *set = std::get_if<SetComCtrl>(&c))
        check(board.comCtrl() == qint32(set->state) && replies.size() == 1, "COMCTRL not applied");
    if (const auto *set = std::get_if<SetMotorCtrl>(&c)) {
        if (set->motor < Board::motorCount)
            check(board.motorControl(int(set->motor)) == qint32(set->state) && replies.size() == 1,
                "MCTRL not applied");
        else
            check(replies.isEmpty() && Registers(board) == before, "MCTRL beyond motor 3 applied");
    }
    if (const auto *set = std::get_if<SetMotorMonitor>(&c)) {
        if (set->motor < Board::motorCount)
            check(board.monitoring(int(set->motor)) == qint32(set->state) && replies.size() == 1,
                "MMONITOR not applied");
        else
            check(
                replies.isEmpty() && Registers(board) == before, "MMONITOR beyond motor 3 applied");
    }
    if (std::holds_alternative<RequestFirmwareVersion>(c))
        check(
            replies.size() == 1 + 2 * Board::motorCount + 1, "firmware request not fully answered");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<SimulatedBoard> &starts = startingBoards();
    if (size == 0)
        return 0;
    SimulatedBoard board = starts[data[0] % starts.size()];
    Checker checker(board);
    std::size_t pos = 1;
    auto byte = [&]() -> std::uint8_t { return pos < size ? data[pos++] : 0; };
    auto bytes = [&](std::size_t count) {
        count = std::min(count, size - pos);
        const QByteArray out(reinterpret_cast<const char *>(data + pos), qsizetype(count));
        pos += count;
        return out;
    };

    while (pos < size) {
        const std::uint8_t op = byte();
        switch (op % 4) {
        case 0:
        case 1: // a raw datagram
            command(board, checker, bytes(byte()), op % 4 == 1);
            break;
        case 2: { // a valid header, the rest from the input
            QByteArray datagram;
            datagram.append(char(Magic0)).append(char(Magic1)).append(char(Version));
            datagram.append(bytes(std::size_t(byte()) + 5));
            command(board, checker, datagram, false);
            break;
        }
        default: { // time passes: up to 15 ms at up to 2040 samples per second
            const quint32 ms = byte() % 16;
            const double rate = double(byte()) * 8.0;
            const quint32 from = board.time();
            checker.sent(board.advanceTo(from + ms, rate));
            check(board.time() == from + ms, "the board's clock did not advance");
            for (int m = 0; m < Board::motorCount; ++m) {
                const int control = board.motor(m).controlValue();
                check(control >= -1000 && control <= 1000, "control value out of range");
            }
            break;
        }
        }
    }
    return 0;
}

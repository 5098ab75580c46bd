// Writes the seed corpora of the fuzz targets: one valid datagram of every kind
// for each, in the form each target reads. Run it to renew tests/fuzz/corpus
// after a change of the wire format:  fuzz_makeseeds tests/fuzz/corpus
#include "protocol.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace qx31proto;
using Bytes = std::vector<std::uint8_t>;

namespace {

template <class Message> Bytes encoded(const Message &message, std::uint32_t sequence)
{
    Bytes out(MaxDatagramSize);
    out.resize(encode(message, sequence, out.data(), out.size()));
    return out;
}

// One operation of a target's program: an opcode, a length byte, the bytes.
Bytes op(std::uint8_t code, const Bytes &datagram)
{
    Bytes out {code, std::uint8_t(datagram.size())};
    out.insert(out.end(), datagram.begin(), datagram.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void write(const std::filesystem::path &dir, const std::string &name, const Bytes &bytes)
{
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);

    const std::vector<std::pair<std::string, BoardMessage>> messages = {
        {"comctrl", ComCtrlState {3}},
        {"motorctrl", MotorCtrlState {2, 1}},
        {"motormonitor", MotorMonitorState {3, 1}},
        {"messagea", MessageA {1, {123456, 600.0f, 598.5f, 1.25f, -420, 7654321}}},
        {"firmware", FirmwareVersion {"QX44 1.0.7"}},
    };
    const std::vector<std::pair<std::string, Command>> commands = {
        {"rfv", RequestFirmwareVersion {}},
        {"setcomctrl", SetComCtrl {3}},
        {"setmotorctrl", SetMotorCtrl {2, 3}},
        {"setmotormonitor", SetMotorMonitor {1, 1}},
        {"setpid", SetPid {0, 1.5f, -0.001f, 0.0f}},
        {"setaccellimits", SetAccelLimits {true}},
    };

    // The decoder: each datagram on its own.
    for (const auto &[name, message] : messages)
        write(root / "decoder", "board-" + name, encoded(message, 0x01020304));
    for (const auto &[name, command] : commands)
        write(root / "decoder", "command-" + name, encoded(command, 0x01020304));

    // The receive path one datagram at a time: each board message as it comes.
    for (const auto &[name, message] : messages)
        write(root / "datagram", name, encoded(message, 0x01020304));

    // The receive path: a datagram from the board, the service call that
    // announces it, then the take it announced.
    const Bytes serviceAndTake {8, 5, 255};
    Bytes all;
    std::uint32_t sequence = 0;
    for (const auto &[name, message] : messages) {
        const Bytes datagram = encoded(message, sequence++);
        write(root / "receive", name, op(0, datagram) + serviceAndTake);
        all = all + op(0, datagram);
    }
    write(root / "receive", "all-kinds", all + serviceAndTake);
    const Bytes sample = encoded(messages[3].second, 0);
    write(root / "receive", "burst-past-the-bound",
        op(0, sample) + Bytes {3, 255, 8, 5, 255, 8, 5, 255});
    // A firmware version built from the input, then past its queue's bound.
    const Bytes firmware {10, 4, 0, 4, 'Q', 'X', '3', '1'};
    write(root / "receive", "firmware-past-the-bound", firmware + Bytes {3, 9, 8, 5, 255});
    // Numbered on, past a gap of 6, behind, and anyhow.
    const Bytes stateOnward {10, 1, 2, 0, 0, 0, 1};
    write(root / "receive", "sequence-gaps",
        stateOnward + Bytes {10, 6, 2, 0, 0, 0, 1, 5} + Bytes {10, 11, 2, 0, 0, 0, 1, 0}
            + Bytes {10, 16, 2, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff} + stateOnward + serviceAndTake);
    // From a foreign port and from a foreign address: the byte after the
    // opcode picks which.
    const Bytes sampleOp = op(0, sample);
    const Bytes sampleSized(sampleOp.begin() + 1, sampleOp.end());
    write(root / "receive", "foreign-port", Bytes {2, 0} + sampleSized + Bytes {8, 4, 3, 1});
    write(root / "receive", "foreign-address", Bytes {2, 1} + sampleSized + Bytes {8, 4, 3, 1});
    write(root / "receive", "no-address",
        Bytes {9, 1} + op(0, sample) + Bytes {9, 3} + op(0, sample) + Bytes {9, 0} + op(0, sample)
            + serviceAndTake);
    write(root / "receive", "close-with-queued", op(0, sample) + Bytes {6});
    write(root / "receive", "close-with-announced", op(0, sample) + Bytes {8, 6, 5, 255});
    write(root / "receive", "take-before-service", op(0, sample) + Bytes {4, 3, 1, 8, 5, 255});
    write(root / "receive", "take-out-of-range", op(0, sample) + Bytes {4, 3, 0xff, 4, 3, 4});

    // The simulator, from power-up (the first byte; 2 is a board at full
    // speed): each command, and a monitored motor streaming.
    for (const auto &[name, command] : commands)
        write(root / "simcommand", name, Bytes {0} + op(0, encoded(command, 0)));
    const Bytes monitorAndStream = op(1, encoded(SetMotorMonitor {1, 1}, 0)) + Bytes {3, 50, 25};
    write(root / "simcommand", "monitor-and-stream", Bytes {0} + monitorAndStream);
    write(root / "simcommand", "monitor-and-stream-turning", Bytes {2} + monitorAndStream);
    return 0;
}

// The board library's receive path, one datagram per run, as the intake thread
// hands each over: what the protocol's decoder rejects is counted as rejected
// and never announced; what it decodes is counted as received, announced by
// the next service call with its kind and motor, and taken field for field as
// it came, once. Each run starts the board's numbering anew, so that it counts
// no loss and repeats on its own, and takes what it queued, so that the queues
// stay empty and a run costs the same whatever ran before. The program-driven
// fuzz_receive covers sequences, full queues and foreign senders.
#include "boardvalues.h"
#include "protocol.h"
#include "qx31com.h"
#include "qx31com_p.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace qx31proto;

namespace {

constexpr std::uint32_t BoardAddress = 0x7f000001;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_datagram: %s\n", what);
        std::abort();
    }
}

int announcements = 0;
int announcedKind = -1;
int announcedIndex = -1;

void onMessage(int kind, int index)
{
    ++announcements;
    announcedKind = kind;
    announcedIndex = index;
}

std::uint32_t bits(float value)
{
    std::uint32_t b;
    std::memcpy(&b, &value, 4);
    return b;
}

qx31com_Counters counters()
{
    qx31com_Counters c;
    qx31com_getCounters(&c);
    return c;
}

// A state taken once as sent, and then no more.
void checkState(int (*take)(int *), std::int32_t sent)
{
    int state = 0x5a5a5a5a;
    check(take(&state) == 1 && state == sent, "state taken differs from the one sent");
    check(take(&state) == 0, "a state was taken twice");
}

void checkMotorState(int (*take)(int, int *), int motor, std::int32_t sent)
{
    int state = 0x5a5a5a5a;
    check(take(motor, &state) == 1 && state == sent, "state taken differs from the one sent");
    check(take(motor, &state) == 0, "a state was taken twice");
}

void takeAndCompare(const BoardMessage &message)
{
    if (const auto *m = std::get_if<ComCtrlState>(&message)) {
        checkState(takeFirst_SetCOMCTRL, m->state);
    } else if (const auto *m = std::get_if<MotorCtrlState>(&message)) {
        checkMotorState(takeFirst_SetMCTRL, m->motor, m->state);
    } else if (const auto *m = std::get_if<MotorMonitorState>(&message)) {
        checkMotorState(takeFirst_SetMMONITOR, m->motor, m->state);
    } else if (const auto *m = std::get_if<MessageA>(&message)) {
        const Board::MotorSample &sent = m->sample;
        unsigned time = 7;
        float speedSetPoint = 7, actualSpeed = 7, current = 7;
        int controlValue = 7, position = 7;
        check(takeFirst_MessageAScaled(
                  m->motor, &time, &speedSetPoint, &actualSpeed, &current, &controlValue, &position)
                    == 1
                && time == sent.time && bits(speedSetPoint) == bits(sent.speedSetPoint)
                && bits(actualSpeed) == bits(sent.actualSpeed)
                && bits(current) == bits(sent.current) && controlValue == sent.controlValue
                && position == sent.position,
            "message A taken differs from the one sent");
        check(takeFirst_MessageAScaled(
                  m->motor, &time, &speedSetPoint, &actualSpeed, &current, &controlValue, &position)
                == 0,
            "a message A was taken twice");
    } else {
        // The decoder takes no zero byte inside a text, so it arrives whole.
        const std::string &text = std::get<FirmwareVersion>(message).text;
        char buffer[Board::maxFirmwareTextLength + 1];
        std::memset(buffer, 0x5a, sizeof buffer);
        check(takeFirst_FV(buffer, int(sizeof buffer)) == 1
                && std::memcmp(buffer, text.c_str(), text.size() + 1) == 0,
            "firmware text taken differs from the one sent");
        check(takeFirst_FV(buffer, int(sizeof buffer)) == 0, "a firmware text was taken twice");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool ready = [] {
        qx31com_setMessageReceivedCallback(onMessage);
        return true;
    }();
    (void)ready;
    // Numbered anew: the first datagram after the address is set counts no loss.
    qx31com_setAddress("127.0.0.1", Board::boardPort);

    const qx31com_Counters before = counters();
    qx31com_receiveDatagram(data, size, BoardAddress, Board::boardPort);
    const qx31com_Counters after = counters();
    check(after.dropped == before.dropped && after.foreign == before.foreign
            && after.lost == before.lost,
        "a datagram from the board counted as dropped, foreign or lost");

    announcements = 0;
    qx31com_update();
    const std::optional<BoardDatagram> decoded = decodeBoardMessage(data, size);
    if (!decoded) {
        check(after.rejected - before.rejected == 1 && after.received == before.received,
            "a malformed datagram not counted as rejected");
        check(announcements == 0, "a malformed datagram was announced");
        return 0;
    }
    check(after.received - before.received == 1 && after.rejected == before.rejected,
        "a valid datagram not counted as received");
    check(announcements == 1 && announcedKind == kindOf(decoded->message)
            && announcedIndex == indexOf(decoded->message),
        "a valid datagram not announced once, with its kind and motor");
    takeAndCompare(decoded->message);
    return 0;
}

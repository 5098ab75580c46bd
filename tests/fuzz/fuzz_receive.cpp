// The board library's receive path driven by a small program read from the
// input: datagrams from the board and from foreign ports, bursts that fill the
// queues, takes of any kind and motor, and closes. A model of the queues checks
// every step: an announced message can always be taken, field for field as it
// was sent; a full queue drops and counts instead of growing or announcing; a
// foreign datagram is never queued; a take with nothing queued writes nothing.
#include "boardlink.h"
#include "protocol.h"
#include "qx31com.h"
#include "qx31com_p.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

using namespace qx31proto;

namespace {

constexpr std::uint32_t BoardAddress = 0x7f000001;
constexpr std::uint16_t BoardPort = 8809;

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_receive: %s\n", what);
    std::abort();
}

void check(bool condition, const char *what)
{
    if (!condition)
        fail(what);
}

std::deque<std::pair<int, int>> announced;

void onMessage(int kind, int index)
{
    announced.emplace_back(kind, index);
}

std::uint32_t bits(float value)
{
    std::uint32_t b;
    std::memcpy(&b, &value, 4);
    return b;
}

// Reads the program; past its end every read yields zero.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    std::uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::vector<std::uint8_t> bytes(std::size_t count)
    {
        count = std::min(count, m_size - std::min(m_pos, m_size));
        std::vector<std::uint8_t> out(m_data + m_pos, m_data + m_pos + count);
        m_pos += count;
        return out;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// What the library should hold: one queue per kind, per motor for 1 to 3.
struct Model
{
    std::deque<std::int32_t> comCtrl;
    std::deque<std::int32_t> motorCtrl[MotorCount];
    std::deque<std::int32_t> motorMonitor[MotorCount];
    std::deque<MessageA> messageA[MotorCount];
    std::deque<std::string> firmware;

    void clear() { *this = Model(); }

    // Queues a decoded message as the library should; false when its queue is full.
    bool push(const BoardMessage &message)
    {
        if (const auto *m = std::get_if<ComCtrlState>(&message))
            return pushBounded(comCtrl, m->state, BoardLink::StateCapacity);
        if (const auto *m = std::get_if<MotorCtrlState>(&message))
            return pushBounded(motorCtrl[m->motor], m->state, BoardLink::StateCapacity);
        if (const auto *m = std::get_if<MotorMonitorState>(&message))
            return pushBounded(motorMonitor[m->motor], m->state, BoardLink::StateCapacity);
        if (const auto *m = std::get_if<MessageA>(&message))
            return pushBounded(messageA[m->motor], *m, BoardLink::MessageACapacity);
        const auto &text = std::get<FirmwareVersion>(message).text;
        return pushBounded(firmware, text, BoardLink::FirmwareVersionCapacity);
    }

    template <class T> static bool pushBounded(std::deque<T> &queue, const T &item, std::size_t cap)
    {
        if (queue.size() >= cap)
            return false;
        queue.push_back(item);
        return true;
    }
};

Model model;

qx31com_Counters counters()
{
    qx31com_Counters c;
    qx31com_getCounters(&c);
    return c;
}

void receive(const std::vector<std::uint8_t> &datagram, bool foreign)
{
    const qx31com_Counters before = counters();
    const std::size_t announcedBefore = announced.size();
    qx31com_receiveDatagram(datagram.data(), datagram.size(), BoardAddress,
        foreign ? std::uint16_t(BoardPort + 1) : BoardPort);
    const qx31com_Counters after = counters();

    if (foreign) {
        check(after.foreign == before.foreign + 1, "foreign datagram not counted");
        check(announced.size() == announcedBefore, "foreign datagram announced");
        return;
    }
    const std::optional<BoardDatagram> decoded
        = decodeBoardMessage(datagram.data(), datagram.size());
    if (!decoded) {
        check(after.rejected == before.rejected + 1, "malformed datagram not counted");
        check(announced.size() == announcedBefore, "malformed datagram announced");
        return;
    }
    if (!model.push(decoded->message)) {
        check(after.dropped == before.dropped + 1, "drop at a full queue not counted");
        check(announced.size() == announcedBefore, "dropped message announced");
        return;
    }
    check(after.received == before.received + 1, "queued message not counted");
    check(announced.size() == announcedBefore + 1, "queued message not announced once");
    check(announced.back().first == kindOf(decoded->message)
            && announced.back().second == indexOf(decoded->message),
        "announced with the wrong kind or motor");
}

// The same datagram many times, checked as a whole: cheaper than one by one.
void burst(const std::vector<std::uint8_t> &datagram, std::size_t count)
{
    const std::optional<BoardDatagram> decoded
        = decodeBoardMessage(datagram.data(), datagram.size());
    if (!decoded) {
        receive(datagram, false);
        return;
    }
    const qx31com_Counters before = counters();
    const std::size_t announcedBefore = announced.size();
    std::size_t queued = 0;
    for (std::size_t i = 0; i < count; ++i) {
        qx31com_receiveDatagram(datagram.data(), datagram.size(), BoardAddress, BoardPort);
        queued += model.push(decoded->message) ? 1 : 0;
    }
    const qx31com_Counters after = counters();
    check(after.received - before.received == queued, "queued messages not counted");
    check(after.dropped - before.dropped == count - queued, "drops at a full queue not counted");
    check(announced.size() - announcedBefore == queued, "not every queued message announced once");
}

// Takes one message of a kind and motor and compares it with the model.
void take(int kind, int motor)
{
    const bool inRange = motor >= 0 && motor < MotorCount;
    switch (kind) {
    case 0:
    case 1:
    case 2: {
        std::deque<std::int32_t> *queue = kind == 0 ? &model.comCtrl
            : !inRange                              ? nullptr
            : kind == 1                             ? &model.motorCtrl[motor]
                                                    : &model.motorMonitor[motor];
        int state = 0x5a5a5a5a;
        const int taken = kind == 0 ? takeFirst_SetCOMCTRL(&state)
            : kind == 1             ? takeFirst_SetMCTRL(motor, &state)
                                    : takeFirst_SetMMONITOR(motor, &state);
        if (!queue || queue->empty()) {
            check(taken == 0 && state == 0x5a5a5a5a, "take with nothing queued wrote something");
            return;
        }
        check(taken == 1 && state == queue->front(), "state taken differs from the one sent");
        queue->pop_front();
        return;
    }
    case 3: {
        unsigned time = 7;
        float speedSetPoint = 7, actualSpeed = 7, current = 7;
        int controlValue = 7, position = 7;
        const int taken = takeFirst_MessageAScaled(
            motor, &time, &speedSetPoint, &actualSpeed, &current, &controlValue, &position);
        if (!inRange || model.messageA[motor].empty()) {
            check(taken == 0 && time == 7 && bits(current) == bits(7.0f) && position == 7,
                "take with nothing queued wrote something");
            return;
        }
        const MessageA &m = model.messageA[motor].front();
        check(taken == 1 && time == m.time && bits(speedSetPoint) == bits(m.speedSetPoint)
                && bits(actualSpeed) == bits(m.actualSpeed) && bits(current) == bits(m.current)
                && controlValue == m.controlValue && position == m.position,
            "message A taken differs from the one sent");
        model.messageA[motor].pop_front();
        return;
    }
    default: {
        char buffer[256];
        std::memset(buffer, 0x5a, sizeof buffer);
        // Sometimes a buffer too small for the text: it must be cut, and ended.
        const int size = motor >= 1 && motor <= 256 ? motor : 256;
        const int taken = takeFirst_FV(buffer, size);
        if (model.firmware.empty()) {
            check(taken == 0 && buffer[0] == 0x5a, "take with nothing queued wrote something");
            return;
        }
        const std::string expected = model.firmware.front().substr(0, std::size_t(size) - 1);
        check(taken == 1 && std::memcmp(buffer, expected.data(), expected.size()) == 0
                && buffer[expected.size()] == 0,
            "firmware text taken differs from the one sent");
        check(std::size_t(size) == sizeof buffer || buffer[size] == 0x5a,
            "firmware take wrote past the size it was given");
        model.firmware.pop_front();
        return;
    }
    }
}

void reset()
{
    qx31com_close();
    model.clear();
    announced.clear();
    qx31com_setMessageReceivedCallback(onMessage);
    qx31com_setAddress("127.0.0.1", BoardPort);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    reset();
    Input in(data, size);
    std::vector<std::uint8_t> last;
    while (!in.atEnd()) {
        const std::uint8_t op = in.byte();
        switch (op % 8) {
        case 0: // a raw datagram from the board
            last = in.bytes(in.byte());
            receive(last, false);
            break;
        case 1: { // a datagram with a valid magic and version, the rest from the input
            last = {Magic0, Magic1, Version};
            const std::vector<std::uint8_t> rest = in.bytes(in.byte());
            last.insert(last.end(), rest.begin(), rest.end());
            receive(last, false);
            break;
        }
        case 2: // the same bytes from a foreign port
            receive(in.bytes(in.byte()), true);
            break;
        case 3: { // a burst of the last datagram: up to 128 fill the state and firmware
            // queues; the rarer long one fills a message A queue, at a cost.
            const std::uint8_t length = in.byte();
            burst(
                last, length == 255 ? BoardLink::MessageACapacity + 100 : (length % 64 + 1u) * 2u);
            break;
        }
        case 4: { // a take of any kind and motor, in range or not
            static const int kinds[] = {0, 1, 2, 3, 6};
            const int kind = kinds[in.byte() % 5];
            take(kind, int(std::int8_t(in.byte())));
            break;
        }
        case 5: { // take what was announced, in order, as the tool does
            const std::size_t count = std::min<std::size_t>(in.byte() + 1u, announced.size());
            for (std::size_t i = 0; i < count; ++i) {
                const auto [kind, index] = announced.front();
                announced.pop_front();
                take(kind, index);
            }
            break;
        }
        case 6: // close: everything queued is gone
            qx31com_close();
            model.clear();
            announced.clear();
            qx31com_setAddress("127.0.0.1", BoardPort);
            for (int kind : {0, 1, 2, 3, 6})
                for (int motor = 0; motor < MotorCount; ++motor)
                    take(kind, motor);
            break;
        default: // a datagram longer than any valid one claims its full size
            last = in.bytes(in.byte());
            last.resize(MaxDatagramSize + 1 + in.byte(), 0);
            receive(last, false);
            break;
        }
    }
    // Whatever is left announced can be taken, and then nothing more.
    while (!announced.empty()) {
        const auto [kind, index] = announced.front();
        announced.pop_front();
        take(kind, index);
    }
    for (int kind : {0, 1, 2, 3, 6})
        for (int motor = 0; motor < MotorCount; ++motor)
            take(kind, motor);
    return 0;
}

// The board library's receive path driven by a small program read from the
// input: datagrams from the board, from a foreign port or address and with no
// address set, valid messages of every kind with sequence numbers that run on,
// jump or step back, bursts past every queue's bound, services that announce,
// takes of any kind and motor, and closes. A model of the queues, the
// announcements and the sequence checks every step: an announced message can
// always be taken, field for field as it was sent; announcements come only
// from the service, in the order the messages came, at most its bound per
// call; a full queue drops and counts instead of growing or announcing; a
// foreign datagram is never queued; the lost count grows by exactly the gaps;
// a take with nothing queued writes nothing.
#include "boardlink.h"
#include "boardvalues.h"
#include "protocol.h"
#include "qx31com.h"
#include "qx31com_p.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <utility>
#include <vector>

using namespace qx31proto;

namespace {

constexpr std::uint32_t BoardAddress = 0x7f000001;

enum class Source { Board, ForeignPort, ForeignAddress, ForeignAddressAndPort };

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

// What the library should hold: one queue per kind, per motor for 1 to 3, the
// announcements still due, and where the board's numbering stands.
struct Model
{
    std::deque<std::int32_t> comCtrl;
    std::deque<std::int32_t> motorCtrl[Board::motorCount];
    std::deque<std::int32_t> motorMonitor[Board::motorCount];
    std::deque<MessageA> messageA[Board::motorCount];
    std::deque<std::string> firmware;
    std::deque<std::pair<int, int>> due;
    bool addressSet = true;
    std::optional<std::uint32_t> expectedSequence;

    // What close() discards; the address and the numbering stay.
    void clearQueues()
    {
        comCtrl.clear();
        for (int motor = 0; motor < Board::motorCount; ++motor) {
            motorCtrl[motor].clear();
            motorMonitor[motor].clear();
            messageA[motor].clear();
        }
        firmware.clear();
        due.clear();
    }

    // The datagrams missing before this one; a step back is no loss.
    std::uint64_t sequence(std::uint32_t number)
    {
        std::uint64_t gap = 0;
        if (expectedSequence && number - *expectedSequence < 0x80000000u)
            gap = number - *expectedSequence;
        expectedSequence = number + 1;
        return gap;
    }

    // Queues a decoded message as the library should; false when it finds no room.
    bool push(const BoardMessage &message)
    {
        if (due.size() >= BoardLink::AnnouncementCapacity || !pushQueue(message))
            return false;
        due.emplace_back(kindOf(message), indexOf(message));
        return true;
    }

    bool pushQueue(const BoardMessage &message)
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

// Checks that the counters moved by exactly these amounts.
void checkCounted(const qx31com_Counters &before, std::uint64_t received, std::uint64_t dropped,
    std::uint64_t rejected, std::uint64_t foreign, std::uint64_t lost, const char *what)
{
    const qx31com_Counters after = counters();
    check(after.received - before.received == received, what);
    check(after.dropped - before.dropped == dropped, what);
    check(after.rejected - before.rejected == rejected, what);
    check(after.foreign - before.foreign == foreign, what);
    check(after.lost - before.lost == lost, what);
}

void receive(const std::vector<std::uint8_t> &datagram, Source source)
{
    const qx31com_Counters before = counters();
    const std::size_t announcedBefore = announced.size();
    const bool otherAddress
        = source == Source::ForeignAddress || source == Source::ForeignAddressAndPort;
    const bool otherPort = source == Source::ForeignPort || source == Source::ForeignAddressAndPort;
    qx31com_receiveDatagram(datagram.data(), datagram.size(),
        otherAddress ? BoardAddress + 1 : BoardAddress,
        otherPort ? std::uint16_t(Board::boardPort + 1) : Board::boardPort);
    check(announced.size() == announcedBefore, "announced before the service");

    if (source != Source::Board || !model.addressSet) {
        checkCounted(before, 0, 0, 0, 1, 0, "foreign datagram counted wrongly");
        return;
    }
    const std::optional<BoardDatagram> decoded
        = decodeBoardMessage(datagram.data(), datagram.size());
    if (!decoded) {
        checkCounted(before, 0, 0, 1, 0, 0, "malformed datagram counted wrongly");
        return;
    }
    const std::uint64_t lost = model.sequence(decoded->sequence);
    if (!model.push(decoded->message)) {
        checkCounted(before, 0, 1, 0, 0, lost, "drop at a full queue counted wrongly");
        return;
    }
    checkCounted(before, 1, 0, 0, 0, lost, "queued message counted wrongly");
}

// The same datagram many times, checked as a whole: cheaper than one by one.
void burst(const std::vector<std::uint8_t> &datagram, std::size_t count)
{
    const std::optional<BoardDatagram> decoded
        = decodeBoardMessage(datagram.data(), datagram.size());
    if (!decoded || !model.addressSet) {
        receive(datagram, Source::Board);
        return;
    }
    const qx31com_Counters before = counters();
    const std::size_t announcedBefore = announced.size();
    std::uint64_t queued = 0;
    std::uint64_t lost = 0;
    for (std::size_t i = 0; i < count; ++i) {
        qx31com_receiveDatagram(datagram.data(), datagram.size(), BoardAddress, Board::boardPort);
        lost += model.sequence(decoded->sequence);
        queued += model.push(decoded->message) ? 1 : 0;
    }
    checkCounted(before, queued, count - queued, 0, 0, lost, "burst counted wrongly");
    check(announced.size() == announcedBefore, "announced before the service");
}

// One service call: the oldest announcements due, at most its bound, in order.
void service()
{
    const std::size_t before = announced.size();
    qx31com_update();
    const std::size_t expected
        = std::min<std::size_t>(model.due.size(), BoardLink::MaxAnnouncementsPerUpdate);
    check(announced.size() - before == expected, "service announced a wrong number");
    for (std::size_t i = before; i < announced.size(); ++i) {
        check(announced[i] == model.due.front(), "announced out of order or of the wrong kind");
        model.due.pop_front();
    }
}

// A valid message of any kind, motor and content, numbered on from the last,
// past a gap, behind it, or anyhow.
std::vector<std::uint8_t> validDatagram(Input &in)
{
    const std::uint8_t selector = in.byte();
    const auto word = [&in] {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | in.byte();
        return w;
    };
    const auto motor = std::uint8_t(in.byte() % Board::motorCount);
    BoardMessage message;
    switch (selector % 5) {
    case 0:
        message = ComCtrlState {std::int32_t(word())};
        break;
    case 1:
        message = MotorCtrlState {motor, std::int32_t(word())};
        break;
    case 2:
        message = MotorMonitorState {motor, std::int32_t(word())};
        break;
    case 3: {
        MessageA m;
        m.motor = motor;
        m.sample.time = word();
        const std::uint32_t fields[3] = {word(), word(), word()};
        std::memcpy(&m.sample.speedSetPoint, &fields[0], 4);
        std::memcpy(&m.sample.actualSpeed, &fields[1], 4);
        std::memcpy(&m.sample.current, &fields[2], 4);
        m.sample.controlValue = std::int32_t(word());
        m.sample.position = std::int32_t(word());
        message = m;
        break;
    }
    default: {
        std::string text;
        for (const std::uint8_t c : in.bytes(in.byte()))
            text += char(c == 0 ? 'z' : c);
        message = FirmwareVersion {text};
        break;
    }
    }
    const std::uint32_t next = model.expectedSequence.value_or(0);
    std::uint32_t sequence = 0;
    switch (selector / 5 % 4) {
    case 0:
        sequence = next;
        break;
    case 1:
        sequence = next + 1 + in.byte();
        break;
    case 2:
        sequence = next - 1 - in.byte();
        break;
    default:
        sequence = word();
        break;
    }
    std::vector<std::uint8_t> out(MaxDatagramSize);
    out.resize(encode(message, sequence, out.data(), out.size()));
    return out;
}

// Takes one message of a kind and motor and compares it with the model.
void take(int kind, int motor)
{
    const bool inRange = motor >= 0 && motor < Board::motorCount;
    switch (kind) {
    case Board::ComCtrlStateMessage:
    case Board::MotorControlStateMessage:
    case Board::MotorMonitorStateMessage: {
        std::deque<std::int32_t> *queue = kind == Board::ComCtrlStateMessage ? &model.comCtrl
            : !inRange                                                       ? nullptr
            : kind == Board::MotorControlStateMessage ? &model.motorCtrl[motor]
                                                      : &model.motorMonitor[motor];
        int state = 0x5a5a5a5a;
        const int taken = kind == Board::ComCtrlStateMessage ? takeFirst_SetCOMCTRL(&state)
            : kind == Board::MotorControlStateMessage        ? takeFirst_SetMCTRL(motor, &state)
                                                             : takeFirst_SetMMONITOR(motor, &state);
        if (!queue || queue->empty()) {
            check(taken == 0 && state == 0x5a5a5a5a, "take with nothing queued wrote something");
            return;
        }
        check(taken == 1 && state == queue->front(), "state taken differs from the one sent");
        queue->pop_front();
        return;
    }
    case Board::MessageA: {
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
        const Board::MotorSample &m = model.messageA[motor].front().sample;
        check(taken == 1 && time == m.time && bits(speedSetPoint) == bits(m.speedSetPoint)
                && bits(actualSpeed) == bits(m.actualSpeed) && bits(current) == bits(m.current)
                && controlValue == m.controlValue && position == m.position,
            "message A taken differs from the one sent");
        model.messageA[motor].pop_front();
        return;
    }
    default: {
        char buffer[Board::maxFirmwareTextLength + 1];
        std::memset(buffer, 0x5a, sizeof buffer);
        // Sometimes a buffer too small for the text: it must be cut, and ended.
        const int size = motor >= 1 && motor <= int(sizeof buffer) ? motor : int(sizeof buffer);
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
    model = Model();
    announced.clear();
    qx31com_setMessageReceivedCallback(onMessage);
    qx31com_setAddress("127.0.0.1", Board::boardPort);
}

// Sets the board's address, or one the library must refuse.
void setAddress(std::uint8_t selector)
{
    switch (selector % 5) {
    case 0:
        qx31com_setAddress("127.0.0.1", Board::boardPort);
        break;
    case 1:
        qx31com_setAddress(nullptr, Board::boardPort);
        break;
    case 2:
        qx31com_setAddress("", Board::boardPort);
        break;
    case 3:
        qx31com_setAddress("localhost", Board::boardPort);
        break;
    default:
        qx31com_setAddress("127.0.0.1", 0);
        break;
    }
    model.addressSet = selector % 5 == 0;
    model.expectedSequence.reset();
}

void takeAll()
{
    for (const int kind : Board::messageKinds)
        for (int motor = 0; motor < Board::motorCount; ++motor)
            take(kind, motor);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    reset();
    Input in(data, size);
    std::vector<std::uint8_t> last;
    while (!in.atEnd()) {
        const std::uint8_t op = in.byte();
        switch (op % 11) {
        case 0: // a raw datagram from the board
            last = in.bytes(in.byte());
            receive(last, Source::Board);
            break;
        case 1: { // a datagram with a valid magic and version, the rest from the input
            last = {Magic0, Magic1, Version};
            const std::vector<std::uint8_t> rest = in.bytes(in.byte());
            last.insert(last.end(), rest.begin(), rest.end());
            receive(last, Source::Board);
            break;
        }
        case 2: { // the same bytes from a foreign port, address or both
            const auto source = Source(1 + in.byte() % 3);
            receive(in.bytes(in.byte()), source);
            break;
        }
        case 3: { // a burst of the last datagram: up to 128 fill the state and firmware
            // queues; the rarer long one fills a message A queue, at a cost.
            const std::uint8_t length = in.byte();
            burst(
                last, length == 255 ? BoardLink::MessageACapacity + 100 : (length % 64 + 1u) * 2u);
            break;
        }
        case 4: { // a take of any kind and motor, in range or not, announced or not
            const int kind = Board::messageKinds[in.byte() % std::size(Board::messageKinds)];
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
        case 6: // close: everything queued and due is gone, and stays so
            qx31com_close();
            model.clearQueues();
            announced.clear();
            takeAll();
            service();
            break;
        case 7: // a datagram longer than any valid one claims its full size
            last = in.bytes(in.byte());
            last.resize(MaxDatagramSize + 1 + in.byte(), 0);
            receive(last, Source::Board);
            break;
        case 8: // the tool's service call
            service();
            break;
        case 9: // the board's address, or none the library would take
            setAddress(in.byte());
            break;
        default: // a valid message, to receive and then to burst
            last = validDatagram(in);
            receive(last, Source::Board);
            break;
        }
    }
    // Whatever is left is announced and can be taken, and then nothing more.
    while (!model.due.empty())
        service();
    while (!announced.empty()) {
        const auto [kind, index] = announced.front();
        announced.pop_front();
        take(kind, index);
    }
    takeAll();
    return 0;
}

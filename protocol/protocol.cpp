/*
 * Translates commands and board messages into datagram bytes and back, keeping no state between
 * calls. Encoding visits the variant and feeds a Writer, which remembers a failed write, so that
 * only finish() has to be looked at. Decoding checks the header and then the exact payload size of
 * the type before a Reader, which checks nothing, runs over the payload. The writes of a type, its
 * reads and its size constant describe the same layout, so a change to one needs the same change
 * in the others.
 */
#include "protocol.h"

#include <cstring>

namespace qx31proto {

namespace {

// Payload sizes after the header; the firmware version has a variable one.
constexpr std::size_t SizeRequestFirmwareVersion = 0;
constexpr std::size_t SizeSetComCtrl = 4;
constexpr std::size_t SizeSetMotorCtrl = 8;
constexpr std::size_t SizeSetMotorMonitor = 8;
// A motor number and three gains, four bytes each.
constexpr std::size_t SizeSetPid = 16;
constexpr std::size_t SizeSetAccelLimits = 1;
constexpr std::size_t SizeComCtrlState = 4;
// One byte of motor number and four of state, for both kinds of motor state. The commands send the
// motor number in four bytes, hence their 8.
constexpr std::size_t SizeMotorState = 5;
// One byte of motor number and six values of four bytes: 1 + 6 * 4 = 25.
constexpr std::size_t SizeMessageA = 25;

// Little-endian, byte by byte, so that host order and alignment never matter.
class Writer
{
public:
    // Borrows the buffer, which has to outlive the writer.
    Writer(std::uint8_t *out, std::size_t capacity)
        : m_out(out)
        , m_capacity(capacity)
    {
    }

    void u8(std::uint8_t v) { put(&v, 1); }
    void u32(std::uint32_t v)
    {
        // Lowest byte first: 0x12345678 goes out as 78 56 34 12.
        const std::uint8_t b[4]
            = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
        put(b, 4);
    }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    void f32(float v)
    {
        std::uint32_t bits;
        // Copies the bit pattern without reading a float through an integer pointer, which the
        // language does not allow. 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void bytes(const void *data, std::size_t size) { put(data, size); }
    // Four single bytes and the sequence number make up the 8 bytes of HeaderSize, which
    // readHeader() takes apart again.
    void header(Type type, std::uint32_t sequence)
    {
        u8(Magic0);
        u8(Magic1);
        u8(Version);
        u8(std::uint8_t(type));
        u32(sequence);
    }
    // After a failure the buffer may hold the start of a datagram; the 0 says that none of it
    // counts.
    std::size_t finish() const { return m_failed ? 0 : m_size; }

private:
    void put(const void *data, std::size_t size)
    {
        // m_size never exceeds m_capacity, so the subtraction cannot wrap as a sum with a huge
        // size could. The failure sticks: with 10 bytes of room and 8 used, a u32 fails, and a u8
        // after it is refused too, although it would fit, so that no field goes missing from the
        // middle.
        if (m_failed || size > m_capacity - m_size) {
            m_failed = true;
            return;
        }
        // memcpy needs valid pointers even for no bytes at all.
        if (size > 0)
            std::memcpy(m_out + m_size, data, size);
        m_size += size;
    }

    std::uint8_t *m_out;
    std::size_t m_capacity;
    std::size_t m_size = 0;
    bool m_failed = false;
};

// Reads a payload whose size the caller has already checked.
class Reader
{
public:
    explicit Reader(const std::uint8_t *data)
        : m_data(data)
    {
    }

    std::uint8_t u8() { return m_data[m_pos++]; }
    std::uint32_t u32()
    {
        // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would
        // be shifted into the sign bit.
        const std::uint32_t v = std::uint32_t(m_data[m_pos]) | std::uint32_t(m_data[m_pos + 1]) << 8
            | std::uint32_t(m_data[m_pos + 2]) << 16 | std::uint32_t(m_data[m_pos + 3]) << 24;
        m_pos += 4;
        return v;
    }
    // Undoes the cast in Writer::i32(): 0xFFFFFFFF becomes -1 again.
    std::int32_t i32() { return std::int32_t(u32()); }
    float f32()
    {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_pos = 0;
};

struct Header
{
    Type type;
    std::uint32_t sequence;
    // Points into the caller's datagram, so a Header must not outlive it.
    const std::uint8_t *payload;
    std::size_t payloadSize;
};

std::optional<Header> readHeader(const void *data, std::size_t size)
{
    if (!data || size < HeaderSize)
        return std::nullopt;
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    if (bytes[0] != Magic0 || bytes[1] != Magic1 || bytes[2] != Version)
        return std::nullopt;
    // The sequence number follows the two magic bytes, the version and the type.
    Reader r(bytes + 4);
    // The type is not checked here: the enum can hold any byte, and the decoders turn away those
    // they do not list. The size check above keeps the subtraction from wrapping; a bare header
    // gives a payload of 0 bytes.
    return Header {Type(bytes[3]), r.u32(), bytes + HeaderSize, size - HeaderSize};
}

// Joins several lambdas into one object with all their call operators, so that std::visit picks
// the one for the type the variant holds.
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Lets the compiler deduce the lambdas' types, which cannot be written out.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

Board::MessageKind kindOf(const BoardMessage &message)
{
    // No catch-all here: a new type of board message does not compile until it is given its kind.
    return std::visit(Overloaded {
                          [](const ComCtrlState &) { return Board::ComCtrlStateMessage; },
                          [](const MotorCtrlState &) { return Board::MotorControlStateMessage; },
                          [](const MotorMonitorState &) { return Board::MotorMonitorStateMessage; },
                          [](const MessageA &) { return Board::MessageA; },
                          [](const FirmwareVersion &) { return Board::FirmwareVersionMessage; },
                      },
        message);
}

int indexOf(const BoardMessage &message)
{
    // The generic lambda takes whatever has no overload of its own, so a new message with a motor
    // number needs one here, or it is silently announced with 0.
    return std::visit(Overloaded {
                          [](const MotorCtrlState &m) { return int(m.motor); },
                          [](const MotorMonitorState &m) { return int(m.motor); },
                          [](const MessageA &m) { return int(m.motor); },
                          [](const auto &) { return 0; },
                      },
        message);
}

std::size_t encode(
    const Command &command, std::uint32_t sequence, std::uint8_t *out, std::size_t capacity)
{
    Writer w(out, capacity);
    // Each branch writes the header first and then the fields in wire order; none tests for room,
    // as finish() reports it for all.
    std::visit(Overloaded {
                   [&](const RequestFirmwareVersion &) {
                       w.header(Type::RequestFirmwareVersion, sequence);
                   },
                   [&](const SetComCtrl &c) {
                       w.header(Type::SetComCtrl, sequence);
                       w.u32(c.state);
                   },
                   [&](const SetMotorCtrl &c) {
                       w.header(Type::SetMotorCtrl, sequence);
                       w.u32(c.motor);
                       w.u32(c.state);
                   },
                   [&](const SetMotorMonitor &c) {
                       w.header(Type::SetMotorMonitor, sequence);
                       w.u32(c.motor);
                       w.u32(c.state);
                   },
                   [&](const SetPid &c) {
                       w.header(Type::SetPid, sequence);
                       w.u32(c.motor);
                       w.f32(c.kp);
                       w.f32(c.ki);
                       w.f32(c.kd);
                   },
                   [&](const SetAccelLimits &c) {
                       w.header(Type::SetAccelLimits, sequence);
                       // Written as exactly 0 or 1, the only values decodeCommand() takes.
                       w.u8(c.enable ? 1 : 0);
                   },
               },
        command);
    return w.finish();
}

std::size_t encode(
    const BoardMessage &message, std::uint32_t sequence, std::uint8_t *out, std::size_t capacity)
{
    Writer w(out, capacity);
    bool tooLong = false;
    std::visit(Overloaded {
                   [&](const ComCtrlState &m) {
                       w.header(Type::ComCtrlState, sequence);
                       w.i32(m.state);
                   },
                   [&](const MotorCtrlState &m) {
                       w.header(Type::MotorCtrlState, sequence);
                       w.u8(m.motor);
                       w.i32(m.state);
                   },
                   [&](const MotorMonitorState &m) {
                       w.header(Type::MotorMonitorState, sequence);
                       w.u8(m.motor);
                       w.i32(m.state);
                   },
                   [&](const MessageA &m) {
                       w.header(Type::MessageA, sequence);
                       w.u8(m.motor);
                       w.u32(m.sample.time);
                       w.f32(m.sample.speedSetPoint);
                       w.f32(m.sample.actualSpeed);
                       w.f32(m.sample.current);
                       w.i32(m.sample.controlValue);
                       w.i32(m.sample.position);
                   },
                   [&](const FirmwareVersion &m) {
                       // Checked apart from the room in the buffer, since a buffer larger than
                       // MaxDatagramSize would hold a longer text.
                       tooLong = m.text.size() > std::size_t(Board::maxFirmwareTextLength);
                       w.header(Type::FirmwareVersion, sequence);
                       // Goes by the length, not up to a zero byte: a zero inside the text is sent
                       // as it is, and decodeBoardMessage() refuses the datagram.
                       w.bytes(m.text.data(), m.text.size());
                       w.u8(0);
                   },
               },
        message);
    return tooLong ? 0 : w.finish();
}

// Motor numbers and states come back as sent, without a range check; only sizes and the
// accel-limit switch are tested.
std::optional<CommandDatagram> decodeCommand(const void *data, std::size_t size)
{
    const std::optional<Header> h = readHeader(data, size);
    if (!h)
        return std::nullopt;
    Reader r(h->payload);
    CommandDatagram d;
    d.sequence = h->sequence;
    switch (h->type) {
    case Type::RequestFirmwareVersion:
        // An exact match: a shorter payload would let the reader run past its end, and a longer
        // one is refused rather than cut.
        if (h->payloadSize != SizeRequestFirmwareVersion)
            return std::nullopt;
        d.command = RequestFirmwareVersion {};
        return d;
    case Type::SetComCtrl:
        if (h->payloadSize != SizeSetComCtrl)
            return std::nullopt;
        d.command = SetComCtrl {r.u32()};
        return d;
    case Type::SetMotorCtrl:
        if (h->payloadSize != SizeSetMotorCtrl)
            return std::nullopt;
        {
            SetMotorCtrl c;
            // Each read moves the reader on, so the statements have to stay in wire order: motor
            // in bytes 0 to 3, state in 4 to 7.
            c.motor = r.u32();
            c.state = r.u32();
            d.command = c;
        }
        return d;
    case Type::SetMotorMonitor:
        if (h->payloadSize != SizeSetMotorMonitor)
            return std::nullopt;
        {
            SetMotorMonitor c;
            c.motor = r.u32();
            c.state = r.u32();
            d.command = c;
        }
        return d;
    case Type::SetPid:
        if (h->payloadSize != SizeSetPid)
            return std::nullopt;
        {
            SetPid c;
            c.motor = r.u32();
            // Three floats in a row: a swapped pair would pass every check and mix up the gains.
            c.kp = r.f32();
            c.ki = r.f32();
            c.kd = r.f32();
            d.command = c;
        }
        return d;
    case Type::SetAccelLimits: {
        if (h->payloadSize != SizeSetAccelLimits)
            return std::nullopt;
        const std::uint8_t enable = r.u8();
        // A 2 is refused, not read as true.
        if (enable > 1)
            return std::nullopt;
        d.command = SetAccelLimits {enable == 1};
        return d;
    }
    // Board message types end here too, so a datagram of the other direction is refused even if
    // its size would fit.
    default:
        return std::nullopt;
    }
}

std::optional<BoardDatagram> decodeBoardMessage(const void *data, std::size_t size)
{
    const std::optional<Header> h = readHeader(data, size);
    if (!h)
        return std::nullopt;
    Reader r(h->payload);
    BoardDatagram d;
    d.sequence = h->sequence;
    switch (h->type) {
    case Type::ComCtrlState:
        if (h->payloadSize != SizeComCtrlState)
            return std::nullopt;
        d.message = ComCtrlState {r.i32()};
        return d;
    case Type::MotorCtrlState:
    case Type::MotorMonitorState: {
        if (h->payloadSize != SizeMotorState)
            return std::nullopt;
        const std::uint8_t motor = r.u8();
        // BoardLink::enqueue() indexes its queues by this number without a check of its own, so
        // none out of range may get through.
        if (motor >= Board::motorCount)
            return std::nullopt;
        const std::int32_t state = r.i32();
        // Both types share one layout; only the header tells them apart.
        if (h->type == Type::MotorCtrlState)
            d.message = MotorCtrlState {motor, state};
        else
            d.message = MotorMonitorState {motor, state};
        return d;
    }
    case Type::MessageA: {
        if (h->payloadSize != SizeMessageA)
            return std::nullopt;
        MessageA m;
        m.motor = r.u8();
        // Tested before the sample is read, for the same reason as with the motor states.
        if (m.motor >= Board::motorCount)
            return std::nullopt;
        m.sample.time = r.u32();
        m.sample.speedSetPoint = r.f32();
        m.sample.actualSpeed = r.f32();
        m.sample.current = r.f32();
        m.sample.controlValue = r.i32();
        m.sample.position = r.i32();
        d.message = m;
        return d;
    }
    case Type::FirmwareVersion: {
        // The text's one zero byte ends the datagram; nothing may follow it.
        if (h->payloadSize == 0 || h->payloadSize > std::size_t(Board::maxFirmwareTextLength) + 1)
            return std::nullopt;
        const auto *text = reinterpret_cast<const char *>(h->payload);
        const void *end = std::memchr(text, 0, h->payloadSize);
        // The first zero byte must be the last byte of the payload. For "1.2" and its zero, 4
        // bytes, it is found at offset 3 and accepted; a zero found earlier, or none at all, gives
        // another pointer and is refused.
        if (end != text + h->payloadSize - 1)
            return std::nullopt;
        // Leaves the zero byte out; a payload of that byte alone gives an empty text.
        d.message = FirmwareVersion {std::string(text, h->payloadSize - 1)};
        return d;
    }
    default:
        return std::nullopt;
    }
}

} // namespace qx31proto

#ifndef PROTOCOL_H
#define PROTOCOL_H

// Wire format of the board link: one UDP datagram per message, little-endian,
// an 8-byte header (magic "QX", version, type, sequence number) and a payload of
// fixed size per type. docs/protocol.md describes every datagram byte by byte.
//
// Pure encoding and decoding, no I/O: the library, the simulator, the tests and
// the fuzzers share it. Encoders write whatever they are given (so that tests can
// build invalid datagrams); decoders accept only exactly valid datagrams.

#include "boardvalues.h"
#include "motorsample.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace qx31proto {

constexpr std::uint8_t Magic0 = 'Q';
constexpr std::uint8_t Magic1 = 'X';
constexpr std::uint8_t Version = 1;
constexpr std::size_t HeaderSize = 8;
constexpr std::size_t MaxDatagramSize = HeaderSize + Board::maxFirmwareTextLength + 1;

enum class Type : std::uint8_t {
    // PC to board
    RequestFirmwareVersion = 0x01,
    SetComCtrl = 0x02,
    SetMotorCtrl = 0x03,
    SetMotorMonitor = 0x04,
    SetPid = 0x05,
    SetAccelLimits = 0x06,
    // Board to PC: 0x80 plus the message kind the library reports
    ComCtrlState = 0x80 + Board::ComCtrlStateMessage,
    MotorCtrlState = 0x80 + Board::MotorControlStateMessage,
    MotorMonitorState = 0x80 + Board::MotorMonitorStateMessage,
    MessageA = 0x80 + Board::MessageA,
    FirmwareVersion = 0x80 + Board::FirmwareVersionMessage,
};

// Commands. Motor numbers and states travel unchecked; the board ignores what
// it does not know.
struct RequestFirmwareVersion
{
};
struct SetComCtrl
{
    std::uint32_t state = 0;
};
struct SetMotorCtrl
{
    std::uint32_t motor = 0;
    std::uint32_t state = 0;
};
struct SetMotorMonitor
{
    std::uint32_t motor = 0;
    std::uint32_t state = 0;
};
struct SetPid
{
    std::uint32_t motor = 0;
    float kp = 0;
    float ki = 0;
    float kd = 0;
};
struct SetAccelLimits
{
    bool enable = false;
};
using Command = std::variant<RequestFirmwareVersion, SetComCtrl, SetMotorCtrl, SetMotorMonitor,
    SetPid, SetAccelLimits>;

// Board messages. A decoded one always has a motor number below Board::motorCount.
struct ComCtrlState
{
    std::int32_t state = 0;
};
struct MotorCtrlState
{
    std::uint8_t motor = 0;
    std::int32_t state = 0;
};
struct MotorMonitorState
{
    std::uint8_t motor = 0;
    std::int32_t state = 0;
};
struct MessageA
{
    std::uint8_t motor = 0;
    Board::MotorSample sample;
};
struct FirmwareVersion
{
    std::string text;
};
using BoardMessage
    = std::variant<ComCtrlState, MotorCtrlState, MotorMonitorState, MessageA, FirmwareVersion>;

struct CommandDatagram
{
    std::uint32_t sequence = 0;
    Command command;
};
struct BoardDatagram
{
    std::uint32_t sequence = 0;
    BoardMessage message;
};

// The kind a board message is announced with and its motor number, 0 for kinds
// without one.
Board::MessageKind kindOf(const BoardMessage &message);
int indexOf(const BoardMessage &message);

// Write the datagram into out and return its size, or 0 when it does not fit in
// capacity (or a firmware text is longer than Board::maxFirmwareTextLength).
std::size_t encode(
    const Command &command, std::uint32_t sequence, std::uint8_t *out, std::size_t capacity);
std::size_t encode(
    const BoardMessage &message, std::uint32_t sequence, std::uint8_t *out, std::size_t capacity);

// Exactly valid datagrams only: right magic, version, a type of that direction,
// the exact size of the type, motor numbers in range, a firmware text whose
// only zero byte is the last one, an accel-limit switch of 0 or 1.
std::optional<CommandDatagram> decodeCommand(const void *data, std::size_t size);
std::optional<BoardDatagram> decodeBoardMessage(const void *data, std::size_t size);

} // namespace qx31proto

#endif // PROTOCOL_H

/*
 * Checks that commands and board messages turn into the right datagrams and back, and that damaged
 * datagrams are refused. The byte tests compare fixed hex rows with the encoder's output and
 * decode the same rows, so each direction is checked on its own. The round-trip tests send
 * thousands of random values through both directions, and sameCommand() and sameMessage() decide
 * whether the result equals the input. The malformed rows are mostly valid datagrams with one
 * thing changed, for which the decoders must return nothing.
 */
#include "encoded.h"
#include "floatbits.h"
#include "protocol.h"

#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <limits>

using namespace qx31proto;

// Lets the two types serve as test data columns. The macro has to stand outside any namespace,
// hence the full names.
Q_DECLARE_METATYPE(qx31proto::Command)
Q_DECLARE_METATYPE(qx31proto::BoardMessage)

namespace {

// Bitwise, so that NaN payloads and the sign of zero count too.
bool sameMessage(const BoardMessage &a, const BoardMessage &b)
{
    // The branches below call std::get on b for the type found in a, which would throw if the two
    // held different alternatives.
    if (a.index() != b.index())
        return false;
    if (const auto *x = std::get_if<MessageA>(&a)) {
        const Board::MotorSample &s = x->sample;
        const Board::MotorSample &t = std::get<MessageA>(b).sample;
        return x->motor == std::get<MessageA>(b).motor && s.time == t.time
            && bits(s.speedSetPoint) == bits(t.speedSetPoint)
            && bits(s.actualSpeed) == bits(t.actualSpeed) && bits(s.current) == bits(t.current)
            && s.controlValue == t.controlValue && s.position == t.position;
    }
    if (const auto *x = std::get_if<ComCtrlState>(&a))
        return x->state == std::get<ComCtrlState>(b).state;
    if (const auto *x = std::get_if<MotorCtrlState>(&a))
        return x->motor == std::get<MotorCtrlState>(b).motor
            && x->state == std::get<MotorCtrlState>(b).state;
    if (const auto *x = std::get_if<MotorMonitorState>(&a))
        return x->motor == std::get<MotorMonitorState>(b).motor
            && x->state == std::get<MotorMonitorState>(b).state;
    // Whatever gets here must be a FirmwareVersion, as std::get throws for anything else. A new
    // message type needs its own branch above.
    return std::get<FirmwareVersion>(a).text == std::get<FirmwareVersion>(b).text;
}

bool sameCommand(const Command &a, const Command &b)
{
    if (a.index() != b.index())
        return false;
    if (const auto *x = std::get_if<SetPid>(&a)) {
        const auto &y = std::get<SetPid>(b);
        return x->motor == y.motor && bits(x->kp) == bits(y.kp) && bits(x->ki) == bits(y.ki)
            && bits(x->kd) == bits(y.kd);
    }
    if (const auto *x = std::get_if<SetComCtrl>(&a))
        return x->state == std::get<SetComCtrl>(b).state;
    if (const auto *x = std::get_if<SetMotorCtrl>(&a))
        return x->motor == std::get<SetMotorCtrl>(b).motor
            && x->state == std::get<SetMotorCtrl>(b).state;
    if (const auto *x = std::get_if<SetMotorMonitor>(&a))
        return x->motor == std::get<SetMotorMonitor>(b).motor
            && x->state == std::get<SetMotorMonitor>(b).state;
    if (const auto *x = std::get_if<SetAccelLimits>(&a))
        return x->enable == std::get<SetAccelLimits>(b).enable;
    // A firmware version request has no fields, so the equal index is enough. A new command with
    // fields needs a branch above, or two different ones would count as equal here.
    return true;
}

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void commandBytes_data();
    void commandBytes();
    void boardMessageBytes_data();
    void boardMessageBytes();
    void commandRoundTrip();
    void boardMessageRoundTrip();
    void firmwareTextLimits();
    void malformedBoardDatagram_data();
    void malformedBoardDatagram();
    void malformedCommand_data();
    void malformedCommand();
    void tooSmallBuffer();
};

// The byte layouts below are the ones docs/protocol.md gives.
void TestProtocol::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestProtocol::commandBytes_data()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<QByteArray>("bytes");

    // The 8-byte header, read from the left: 51 58 is "QX", 01 the version, 01 the type, and
    // 04030201 the sequence number 0x01020304 with its low byte first.
    QTest::newRow("firmware version request")
        << Command(RequestFirmwareVersion {}) << QByteArray::fromHex("51580101 04030201");
    QTest::newRow("COMCTRL 3") << Command(SetComCtrl {3})
                               << QByteArray::fromHex("51580102 04030201 03000000");
    QTest::newRow("MCTRL motor 2 state 3") << Command(
        SetMotorCtrl {2, 3}) << QByteArray::fromHex("51580103 04030201 02000000 03000000");
    // Commands carry the motor in four bytes. Four different byte values make a wrong byte order
    // visible, which a small number such as 1 would show less clearly.
    QTest::newRow("MMONITOR motor 0x01020304 on")
        << Command(SetMotorMonitor {0x01020304, 1})
        << QByteArray::fromHex("51580104 04030201 04030201 01000000");
    // Floats travel as their bit pattern, low byte first: 1.5f is 0x3fc00000 and becomes 00 00 c0
    // 3f.
    QTest::newRow("PID motor 1 1.5 -0.001 0")
        << Command(SetPid {1, 1.5f, -0.001f, 0.0f})
        << QByteArray::fromHex("51580105 04030201 01000000 0000c03f 6f1283ba 00000000");
    // The flag takes a single byte, unlike the four-byte states, so this command is 9 bytes long.
    QTest::newRow("accel limits on")
        << Command(SetAccelLimits {true}) << QByteArray::fromHex("51580106 04030201 01");
    QTest::newRow("accel limits off")
        << Command(SetAccelLimits {false}) << QByteArray::fromHex("51580106 04030201 00");
}

void TestProtocol::commandBytes()
{
    QFETCH(Command, command);
    QFETCH(QByteArray, bytes);
    // Compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(encoded(command, 0x01020304).toHex(' '), bytes.toHex(' '));
    // Decodes the row's bytes, not the encoder's output, so a mistake made the same way in both
    // directions cannot cancel itself out.
    const auto decoded = decodeCommand(bytes.constData(), std::size_t(bytes.size()));
    QVERIFY(decoded);
    QCOMPARE(decoded->sequence, 0x01020304u);
    QVERIFY(sameCommand(decoded->command, command));
}

void TestProtocol::boardMessageBytes_data()
{
    QTest::addColumn<BoardMessage>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("bytes");

    // The kind column matches the low bits of the type byte: 0x80 gives 0, 0x83 gives 3 and 0x86
    // gives 6. The index is the motor, or 0 for messages that have none.
    QTest::newRow("COM control state 1") << BoardMessage(ComCtrlState {1}) << 0 << 0
                                         << QByteArray::fromHex("51580180 ffffffff 01000000");
    // Here the motor is one byte, not four as in commands. The state is signed, so -2 is sent as
    // fe ff ff ff.
    QTest::newRow("motor control state, motor 3, -2") << BoardMessage(
        MotorCtrlState {3, -2}) << 1 << 3 << QByteArray::fromHex("51580181 ffffffff 03 feffffff");
    QTest::newRow("monitoring state, motor 1, on") << BoardMessage(
        MotorMonitorState {1, 1}) << 2 << 1 << QByteArray::fromHex("51580182 ffffffff 01 01000000");
    // The length is 8 header bytes, 1 for the motor and six values of 4 bytes, 33 in all. 300.0f
    // is 0x43960000 and appears as 00 00 96 43; -100 appears as 9c ff ff ff.
    QTest::newRow("message A, motor 2")
        << BoardMessage(MessageA {2, {0x11223344, 300.0f, -1.0f, 0.5f, -100, 0x7fffffff}}) << 3 << 2
        << QByteArray::fromHex("51580183 ffffffff 02 44332211 00009643 000080bf 0000003f "
                               "9cffffff ffffff7f");
    // The text is closed by a zero byte, so "QX44" takes five payload bytes and the empty text in
    // the next row takes one.
    QTest::newRow("firmware version") << BoardMessage(FirmwareVersion {"QX44"}) << 6 << 0
                                      << QByteArray::fromHex("51580186 ffffffff 51583434 00");
    QTest::newRow("empty firmware version") << BoardMessage(FirmwareVersion {""}) << 6 << 0
                                            << QByteArray::fromHex("51580186 ffffffff 00");
}

void TestProtocol::boardMessageBytes()
{
    QFETCH(BoardMessage, message);
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(QByteArray, bytes);
    QCOMPARE(encoded(message, 0xffffffff).toHex(' '), bytes.toHex(' '));
    const auto decoded = decodeBoardMessage(bytes.constData(), std::size_t(bytes.size()));
    QVERIFY(decoded);
    QCOMPARE(decoded->sequence, 0xffffffffu);
    QVERIFY(sameMessage(decoded->message, message));
    QCOMPARE(kindOf(decoded->message), kind);
    QCOMPARE(indexOf(decoded->message), index);
}

void TestProtocol::commandRoundTrip()
{
    // The fixed seed makes each run draw the same values, so a failure can be repeated.
    QRandomGenerator random(31);
    const quint32 specialUints[] = {0, 1, 3, 4, 0x7fffffff, 0x80000000, 0xffffffff};
    // These patterns are easily damaged on the way: a signalling NaN can turn quiet in a
    // conversion, and -0.0f can lose its sign. The last two are what the motor widget sends for
    // gains left at "Default".
    const float specialFloats[]
        = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
            floatFromBits(0x7f800001), // signalling NaN
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::denorm_min(), -0.0f, -0.01f, -0.001f};
    // About one draw in three takes an edge value, which plain random numbers would hardly ever
    // hit; the others use all 32 bits.
    auto anyUint = [&] {
        return random.bounded(3) == 0 ? specialUints[random.bounded(int(std::size(specialUints)))]
                                      : random.generate();
    };
    // Builds floats from random bits instead of a numeric range, so that infinities, NaNs and
    // denormals are possible as well.
    auto anyFloat = [&] {
        return random.bounded(3) == 0 ? specialFloats[random.bounded(int(std::size(specialFloats)))]
                                      : floatFromBits(random.generate());
    };
    for (int i = 0; i < 20000; ++i) {
        Command command;
        // The types take turns, so 20000 passes test each of the six at least 3333 times.
        switch (i % 6) {
        case 0:
            command = RequestFirmwareVersion {};
            break;
        case 1:
            command = SetComCtrl {anyUint()};
            break;
        case 2:
            // Values in a braced list are evaluated from left to right, so the seed leads to the
            // same command with every compiler.
            command = SetMotorCtrl {anyUint(), anyUint()};
            break;
        case 3:
            command = SetMotorMonitor {anyUint(), anyUint()};
            break;
        case 4:
            command = SetPid {anyUint(), anyFloat(), anyFloat(), anyFloat()};
            break;
        default:
            command = SetAccelLimits {random.bounded(2) == 1};
            break;
        }
        const quint32 sequence = anyUint();
        const QByteArray bytes = encoded(command, sequence);
        const auto decoded = decodeCommand(bytes.constData(), std::size_t(bytes.size()));
        // The random input is not visible otherwise, so the message shows the bytes that failed.
        QVERIFY2(decoded, bytes.toHex(' ').constData());
        QCOMPARE(decoded->sequence, sequence);
        QVERIFY2(sameCommand(decoded->command, command), bytes.toHex(' ').constData());
        // A command is never mistaken for a board message.
        QVERIFY(!decodeBoardMessage(bytes.constData(), std::size_t(bytes.size())));
    }
}

void TestProtocol::boardMessageRoundTrip()
{
    QRandomGenerator random(44);
    const quint32 specialUints[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff};
    const float specialFloats[]
        = {std::numeric_limits<float>::quiet_NaN(), floatFromBits(0xffc00001),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::denorm_min(), -0.0f, 1e30f};
    auto anyUint = [&] {
        return random.bounded(3) == 0 ? specialUints[random.bounded(int(std::size(specialUints)))]
                                      : random.generate();
    };
    auto anyFloat = [&] {
        return random.bounded(3) == 0 ? specialFloats[random.bounded(int(std::size(specialFloats)))]
                                      : floatFromBits(random.generate());
    };
    for (int i = 0; i < 20000; ++i) {
        // Every motor byte, so that out-of-range numbers appear often.
        const auto motor = std::uint8_t(
            random.bounded(256) < 128 ? random.bounded(Board::motorCount) : random.bounded(256));
        BoardMessage message;
        switch (i % 5) {
        case 0:
            // The cast keeps the bits, so large patterns give negative states: 0xffffffff becomes
            // -1.
            message = ComCtrlState {std::int32_t(anyUint())};
            break;
        case 1:
            message = MotorCtrlState {motor, std::int32_t(anyUint())};
            break;
        case 2:
            message = MotorMonitorState {motor, std::int32_t(anyUint())};
            break;
        case 3:
            message = MessageA {motor,
                {anyUint(), anyFloat(), anyFloat(), anyFloat(), std::int32_t(anyUint()),
                    std::int32_t(anyUint())}};
            break;
        default: {
            // bounded() leaves out its upper limit, so the + 1 allows the longest text; 0 gives an
            // empty one. The loop below fills in bytes from 1 to 255, because a zero inside the
            // text would make the decoder refuse it.
            std::string text(std::size_t(random.bounded(Board::maxFirmwareTextLength + 1)), ' ');
            for (char &c : text)
                c = char(1 + random.bounded(255)); // any byte but the end
            message = FirmwareVersion {text};
            break;
        }
        }
        const quint32 sequence = anyUint();
        const QByteArray bytes = encoded(message, sequence);
        // Holds for motors out of range too, because the encoder does not check the number.
        QVERIFY(!bytes.isEmpty());
        const auto decoded = decodeBoardMessage(bytes.constData(), std::size_t(bytes.size()));
        // Cases 1, 2 and 3 carry a motor; the COM control state and the firmware version do not.
        const bool hasMotor = i % 5 == 1 || i % 5 == 2 || i % 5 == 3;
        // Only the decoder enforces the motor range: a message for motor 200 is encoded, but must
        // not be decoded. The checks after this block need a decoded value, hence the continue.
        if (hasMotor && motor >= Board::motorCount) {
            QVERIFY2(!decoded, bytes.toHex(' ').constData());
            continue;
        }
        QVERIFY2(decoded, bytes.toHex(' ').constData());
        QCOMPARE(decoded->sequence, sequence);
        QVERIFY2(sameMessage(decoded->message, message), bytes.toHex(' ').constData());
        QVERIFY(!decodeCommand(bytes.constData(), std::size_t(bytes.size())));
    }
}

void TestProtocol::firmwareTextLimits()
{
    const std::string longest(Board::maxFirmwareTextLength, 'x');
    const QByteArray bytes = encoded(FirmwareVersion {longest}, 0);
    // The longest text together with the 8 header bytes and the closing zero fills a datagram
    // exactly, so the two constants have to change together.
    QCOMPARE(std::size_t(bytes.size()), MaxDatagramSize);
    const auto decoded = decodeBoardMessage(bytes.constData(), std::size_t(bytes.size()));
    QVERIFY(decoded);
    QCOMPARE(std::get<FirmwareVersion>(decoded->message).text, longest);

    // One character more gives no datagram at all, not one with shortened text.
    QVERIFY(encoded(FirmwareVersion {longest + 'x'}, 0).isEmpty());
}

void TestProtocol::malformedBoardDatagram_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // A complete header with the type of message A but no payload.
    const QByteArray h = QByteArray::fromHex("51580183 00000000");
    // The valid datagram that many rows below damage in one place each, so that such a row can
    // only be refused for the reason in its name.
    const QByteArray messageA = encoded(MessageA {1, {2, 3, 4, 5, 6, 7}}, 0);
    QTest::newRow("empty") << QByteArray();
    // Seven bytes, one less than the header needs.
    QTest::newRow("header cut") << messageA.left(7);
    QTest::newRow("header only") << h;
    QTest::newRow("message A one byte short") << messageA.chopped(1);
    QTest::newRow("message A one byte long") << messageA + '\0';
    QTest::newRow("wrong magic") << QByteArray("QY") + messageA.mid(2);
    QTest::newRow("magic swapped") << QByteArray("XQ") + messageA.mid(2);
    // left(2) keeps the magic and mid(3) goes on after the version, so only the byte at offset 2
    // changes. The type rows do the same at offset 3.
    QTest::newRow("version 0") << messageA.left(2) + '\0' + messageA.mid(3);
    QTest::newRow("version 2") << messageA.left(2) + '\2' + messageA.mid(3);
    // Lies between the known types 0x83 and 0x86, so checking for a range of types would not be
    // enough.
    QTest::newRow("unknown type 0x84") << messageA.left(3) + '\x84' + messageA.mid(4);
    QTest::newRow("unknown type 0x00") << messageA.left(3) + '\0' + messageA.mid(4);
    // A valid datagram, but one that goes the other way: the board message decoder must not accept
    // commands.
    QTest::newRow("command type") << encoded(SetComCtrl {1}, 0);
    // Motor 3 is accepted in boardMessageBytes(), so 4 is the first number that must be refused;
    // 255 in the next row is the highest a byte can hold.
    QTest::newRow("message A motor 4") << encoded(MessageA {4, {0, 0, 0, 0, 0, 0}}, 0);
    QTest::newRow("message A motor 255") << encoded(MessageA {255, {0, 0, 0, 0, 0, 0}}, 0);
    QTest::newRow("control state motor 4") << encoded(MotorCtrlState {4, 1}, 0);
    QTest::newRow("monitoring state motor 200") << encoded(MotorMonitorState {200, 1}, 0);
    QTest::newRow("control state short") << encoded(MotorCtrlState {1, 1}, 0).chopped(1);
    QTest::newRow("COM control state long") << encoded(ComCtrlState {1}, 0) + "x";
    QTest::newRow("firmware text without end") << encoded(FirmwareVersion {"QX31"}, 0).chopped(1);
    QTest::newRow("firmware empty payload") << QByteArray::fromHex("51580186 00000000");
    QTest::newRow("firmware bytes after the end") << encoded(FirmwareVersion {"QX31"}, 0) + "QX";
    // The length 5 is needed because a std::string made from a plain literal would stop at the
    // zero. The literal is split because "\031" would be read as one octal escape.
    QTest::newRow("firmware zero inside") << encoded(FirmwareVersion {std::string("QX\0"
                                                                                  "31",
                                                         5)},
        0);
    // Put together by hand, since encoded() returns nothing for a text over the limit and the row
    // would then only repeat "empty". The closing zero is present, so the length is the sole
    // reason to refuse it.
    QTest::newRow("firmware text too long")
        << QByteArray::fromHex("51580186 00000000") + QByteArray(256, 'x') + '\0';
    // The total is 70033 bytes, which no longer fits in 16 bits; a size cut to 16 bits would read
    // as 4497.
    QTest::newRow("huge") << messageA + QByteArray(70000, 'x');
}

void TestProtocol::malformedBoardDatagram()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!decodeBoardMessage(bytes.constData(), std::size_t(bytes.size())));
}

void TestProtocol::malformedCommand_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("request cut") << encoded(RequestFirmwareVersion {}, 0).chopped(1);
    // The request is a bare header, so even a single extra zero byte makes it wrong.
    QTest::newRow("request long") << encoded(RequestFirmwareVersion {}, 0) + '\0';
    QTest::newRow("PID short") << encoded(SetPid {0, 1, 1, 0}, 0).chopped(1);
    QTest::newRow("PID long") << encoded(SetPid {0, 1, 1, 0}, 0) + '\0';
    QTest::newRow("COMCTRL short") << encoded(SetComCtrl {1}, 0).chopped(1);
    QTest::newRow("MCTRL long") << encoded(SetMotorCtrl {1, 1}, 0) + '\0';
    QTest::newRow("MMONITOR short") << encoded(SetMotorMonitor {1, 1}, 0).chopped(1);
    // The flag must be exactly 0 or 1; other values are refused, not taken as true.
    QTest::newRow("accel limits 2") << QByteArray::fromHex("51580106 00000000 02");
    QTest::newRow("accel limits empty") << QByteArray::fromHex("51580106 00000000");
    QTest::newRow("wrong version") << QByteArray::fromHex("51580201 00000000");
    // The first number after the accel limits type 0x06, the highest command type in the rows
    // above.
    QTest::newRow("unknown type 0x07") << QByteArray::fromHex("51580107 00000000");
    // The counterpart of the "command type" row: a valid board message that the command decoder
    // must refuse.
    QTest::newRow("board message type") << encoded(ComCtrlState {1}, 0);
}

void TestProtocol::malformedCommand()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!decodeCommand(bytes.constData(), std::size_t(bytes.size())));
}

void TestProtocol::tooSmallBuffer()
{
    // Large enough for every message, so in the calls below only the size argument sets the limit.
    std::uint8_t buffer[MaxDatagramSize];
    const BoardMessage message = MessageA {};
    // Message A takes 33 bytes. With room for 32 the result is 0, and with exactly 33 it is the
    // full length, so the limit is not off by one.
    QCOMPARE(encode(message, 0, buffer, 32), std::size_t(0));
    QCOMPARE(encode(message, 0, buffer, 33), std::size_t(33));
    QCOMPARE(encode(Command(SetPid {}), 0, buffer, 0), std::size_t(0));
    // A null buffer is allowed together with size 0, so the size has to be checked before the
    // first write.
    QCOMPARE(encode(Command(SetPid {}), 0, nullptr, 0), std::size_t(0));
}

// Encoding and decoding need no application object or event loop, so the test runs without one.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"

/*
 * Maps a recording's events to MCAP and back: the schemas and topics, the JSON of each message,
 * and the parser that makes rows of it again. begin() registers both lists with a writer, and
 * channel() later finds a row's channel by its topic's place in the list. json() and parse() are
 * inverses for rows, so their keys, the schemas' properties and the tests for which registers
 * carry a motor have to change together. The log time is worked out separately, from the start of
 * the recording and the row's milliseconds.
 */
#include "mcaprecordformat.h"

#include "mcapwriter.h"

#include <QDateTime>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

using Kind = McapRecordFormat::Kind;
using Register = RecordRow::Register;
using Event = RecordRow::Event;

// Places in the list makeSchemas() builds, which begin() uses to look up the id the writer gave.
// The order here must be the order of the appends there: PidSchema is 3, so the PID schema is the
// fourth one appended.
enum SchemaIndex {
    MessageASchema,
    StateSchema,
    CommandSchema,
    PidSchema,
    FirmwareSchema,
    MetaSchema,
    LinkHealthSchema,
};

// Floats as the CSV writes them; a number JSON has no word for as a string.
constexpr char floatType[]
    = R"j("type":["number","string"],"description":"a 32-bit float, in the shortest form that reads back to the same bits; \"inf\", \"-inf\", \"nan\" or \"-nan\" as a string)j";

// floatType ends inside its description string, so the text added here carries that sentence on
// and then closes the quote. For current_a the description ends in "motor current in A" and the
// unit is "A". The arguments go in unescaped and must not hold quotes or backslashes.
QByteArray floatProperty(const char *name, const char *what, const char *unit)
{
    return QByteArray("\"") + name + "\":{" + floatType + " " + what + " in " + unit
        + "\",\"unit\":\"" + unit + "\"}";
}

// Has no comma at either end: the schemas that use it put it last among their properties, after a
// piece that ends in a comma. The enum must list the words sourceName() gives.
const char sourceProperty[]
    = R"j("source":{"type":"string","enum":["tool","reconnect","unknown"],"description":"why the tool sent it: tool (the user, in the register panel or the tuning panel, or a tuning file), reconnect (monitoring switched on again after the board came back), unknown (converted from a CSV recording)"})j";

// Builds the schemas as text, in the order of SchemaIndex. The pieces are joined without any
// check, so braces and commas have to balance across them.
QList<McapRecordFormat::Schema> makeSchemas()
{
    QList<McapRecordFormat::Schema> list;
    QByteArray a
        = R"j({"title":"qx31.MessageA","description":"One motor's message A as the board sent it; the log time is the PC's time of arrival","type":"object","properties":{"time_ms":{"type":"integer","minimum":0,"maximum":4294967295,"description":"the board's time in ms","unit":"ms"},)j";
    a += floatProperty("speed_setpoint_rpm", "speed set-point", "rpm") + ",";
    a += floatProperty("actual_speed_rpm", "actual speed", "rpm") + ",";
    a += floatProperty("current_a", "motor current", "A") + ",";
    a += R"j("control_value":{"type":"integer","minimum":-2147483648,"maximum":2147483647,"description":"the controller's output, -1000 to 1000 (per mille)","unit":"per mille"},)j";
    // The second closing brace ends "properties", so a new property has to go in before this one.
    a += R"j("position_ticks":{"type":"integer","minimum":-2147483648,"maximum":2147483647,"description":"position in encoder ticks","unit":"ticks"}},)j";
    // All six keys are required, and parse() likewise refuses a message A that lacks one.
    a += R"j("required":["time_ms","speed_setpoint_rpm","actual_speed_rpm","current_a","control_value","position_ticks"]})j";
    list.append(McapRecordFormat::Schema {"qx31.MessageA", a});
    list.append(McapRecordFormat::Schema {"qx31.RegisterState",
        R"j({"title":"qx31.RegisterState","description":"A register state the board reported","type":"object","properties":{"value":{"type":"integer","minimum":-2147483648,"maximum":2147483647,"description":"the state, as docs/protocol.md numbers it"}},"required":["value"]})j"});
    // "motor" is described but not required, because json() writes it just for the registers that
    // are set per motor.
    list.append(McapRecordFormat::Schema {"qx31.RegisterCommand",
        QByteArray(
            R"j({"title":"qx31.RegisterCommand","description":"A register command the tool sent","type":"object","properties":{"motor":{"type":"integer","minimum":0,"maximum":4294967295,"description":"the motor (MCTRL and MMONITOR only)"},"value":{"type":"integer","minimum":0,"maximum":4294967295,"description":"the state sent"},)j")
            + sourceProperty + R"j(},"required":["value","source"]})j"});
    // As in floatProperty(), each gain's text continues the open description of floatType and
    // closes its quote.
    list.append(McapRecordFormat::Schema {"qx31.PidCommand",
        QByteArray(
            R"j({"title":"qx31.PidCommand","description":"PI gains the tool sent for a motor","type":"object","properties":{"motor":{"type":"integer","minimum":0,"maximum":4294967295},)j")
            + "\"kp\":{" + floatType
            + " proportional gain, in per mille of control value per rpm\",\"unit\":\"1/rpm\"},"
            + "\"ki\":{" + floatType + " integral gain\"}," + "\"kd\":{" + floatType
            + " derivative gain (the board has none: 0)\"}," + sourceProperty
            + R"j(},"required":["motor","kp","ki","kd","source"]})j"});
    list.append(McapRecordFormat::Schema {"qx31.Firmware",
        R"j({"title":"qx31.Firmware","description":"The board's firmware text","type":"object","properties":{"text":{"type":"string","maxLength":255,"description":"one character per byte the board sent (Latin-1)"}},"required":["text"]})j"});
    list.append(McapRecordFormat::Schema {"qx31.Meta",
        R"j({"title":"qx31.Meta","description":"One fact about the recording, as the CSV file's meta rows have it, in their order","type":"object","properties":{"name":{"type":"string"},"text":{"type":"string"}},"required":["name","text"]})j"});
    list.append(McapRecordFormat::Schema {"qx31.LinkHealth",
        R"j({"title":"qx31.LinkHealth","description":"The link's health as the tool's status bar shows it, every 250 ms while connected","type":"object","properties":{"datagrams_per_s":{"type":"number","description":"the board's datagrams per second, over the last second or more","unit":"1/s"},"lost_percent":{"type":"number","description":"the share of the board's datagrams lost on the way, from its sequence numbers, in percent","unit":"%"},"newest_age_ms":{"type":"integer","description":"the age of the newest datagram in ms","unit":"ms"},"stale":{"type":"boolean","description":"monitoring is on and nothing arrived for 1 s"}},"required":["datagrams_per_s","lost_percent","newest_age_ms","stale"]})j"});
    return list;
}

// A topic's place in this list, counted from 1, is its channel number. With two motors, for
// example, message A would have channels 1 and 2, the MotorControl states 3 and 4, the
// MotorMonitor states 5 and 6, and the ComCtrl state 7. A topic put in the middle shifts the
// numbers of those after it.
QList<McapRecordFormat::Topic> makeTopics()
{
    // A register's channels are named by its one name, in lower case.
    const auto name = [](Register reg) { return QByteArray(Board::registerName(reg)).toLower(); };
    QList<McapRecordFormat::Topic> list;
    for (int m = 0; m < int(Board::motorCount); ++m) {
        // The register is a filler here, as for firmware, link health and meta: channel() does not
        // look at it for these kinds.
        list.append(McapRecordFormat::Topic {Kind::MessageA, Register::ComCtrl, m,
            QByteArray("/motor") + QByteArray::number(m) + "/message_a", MessageASchema});
    }
    for (const Register reg : {Register::MotorControl, Register::MotorMonitor}) {
        for (int m = 0; m < int(Board::motorCount); ++m) {
            list.append(McapRecordFormat::Topic {Kind::State, reg, m,
                QByteArray("/motor") + QByteArray::number(m) + '/' + name(reg), StateSchema});
        }
    }
    // Motor -1 marks a topic that belongs to no motor: channel() then accepts a state row whatever
    // its motor, and parse() gives the row motor 0.
    list.append(McapRecordFormat::Topic {
        Kind::State, Register::ComCtrl, -1, "/board/" + name(Register::ComCtrl), StateSchema});
    list.append(McapRecordFormat::Topic {
        Kind::Firmware, Register::ComCtrl, -1, "/board/firmware", FirmwareSchema});
    // Commands have one channel per register, not per motor; the motor, where there is one, is in
    // the message itself.
    for (const Register reg : Board::registers) {
        list.append(McapRecordFormat::Topic {Kind::Command, reg, -1, "/command/" + name(reg),
            reg == Register::Pid ? PidSchema : CommandSchema});
    }
    list.append(McapRecordFormat::Topic {
        Kind::LinkHealth, Register::ComCtrl, -1, "/link/health", LinkHealthSchema});
    list.append(
        McapRecordFormat::Topic {Kind::Meta, Register::ComCtrl, -1, "/recording/meta", MetaSchema});
    return list;
}

// readFloat() is the counterpart and takes a quoted value for these four words alone, so a finite
// number must stay unquoted.
void appendFloat(QByteArray &out, float value)
{
    if (std::isfinite(value)) {
        RecordRow::appendNumber(out, value);
        return;
    }
    out.append('"');
    RecordRow::appendNumber(out, value); // inf, -inf, nan, -nan, as the CSV has them
    out.append('"');
}

void appendString(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // Compared as unsigned, since a plain char may be signed and bytes from 0x80 up would then
        // count as below 0x20.
        const quint8 u = quint8(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (u < 0x20 || u == 0x7f) {
            // Holds the six characters of an escape and the closing zero.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out.append(escape);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

// Decides on the comma by length: an object of size 1 is just the opening brace, so its first key
// gets none. This needs out to hold this one object from its first byte. The name is written
// unescaped.
void key(QByteArray &out, const char *name)
{
    out.append(out.size() > 1 ? ",\"" : "\"");
    out.append(name);
    out.append("\":");
}

// Serves both directions: json() writes these words and readSource() compares with them.
QByteArray sourceName(RecordRow::Source source)
{
    switch (source) {
    case RecordRow::Source::Tool:
        return "tool";
    case RecordRow::Source::Reconnect:
        return "reconnect";
    case RecordRow::Source::Unknown:
        break;
    }
    return "unknown";
}

// A flat JSON object of numbers, strings and booleans, the numbers kept as
// written so that a float reads back to its very bits.
struct JsonValue
{
    // Tells which of the other members counts: raw for a number, text for a string, boolean for a
    // bool. The others keep their defaults.
    enum Type { Number, String, Bool } type = Number;
    QByteArrayView raw; // a number's text, in the message
    QString text;
    bool boolean = false;
};

// Reads one object in a single pass, m_at being the next byte to look at. Keys and numbers are
// views into the message, so its bytes must outlive this object. Use a new object for each
// message: parse() does not set m_count back. Nested objects and arrays are refused.
class FlatJson
{
public:
    // Returns false with the reason and the byte where reading stopped. Spaces are skipped before
    // each token, so messages laid out differently from those json() writes are read too.
    bool parse(QByteArrayView json, QString *error)
    {
        m_json = json;
        m_at = 0;
        skipSpace();
        if (!take('{'))
            return fail(error, "not a JSON object");
        skipSpace();
        if (take('}'))
            return atEnd(error);
        for (;;) {
            skipSpace();
            QByteArrayView name;
            if (!key(&name))
                return fail(error, "a key that is not a string without escapes");
            // Checked before the value is read, as m_values has a fixed size and the store below
            // has no check of its own.
            if (m_count == qsizetype(m_values.size()))
                return fail(error, "more keys than a message of ours has");
            skipSpace();
            if (!take(':'))
                return fail(error, "no ':' after a key");
            skipSpace();
            JsonValue value;
            if (peek() == '"') {
                value.type = JsonValue::String;
                if (!string(&value.text))
                    return fail(error, "a string that does not end or has a bad escape");
            } else if (word("true")) {
                value.type = JsonValue::Bool;
                value.boolean = true;
            } else if (word("false")) {
                value.type = JsonValue::Bool;
            } else {
                // Collects characters that can occur in a number without checking their order.
                // Text such as 1-2 gets through here and is refused by readFloat() or
                // readInteger(), where the conversion stops before the end.
                const qsizetype start = m_at;
                while (m_at < m_json.size()
                    && QByteArrayView("+-.0123456789eE").contains(m_json[m_at]))
                    ++m_at;
                if (m_at == start)
                    return fail(error, "a value that is not a number, a string or a boolean");
                value.raw = m_json.sliced(start, m_at - start);
            }
            m_values[m_count++] = {name, value};
            skipSpace();
            if (take('}'))
                return atEnd(error);
            if (!take(','))
                return fail(error, "no ',' or '}' after a value");
        }
    }
    // Returns the first value of that name, so of a key that occurs twice the earlier one counts;
    // nullptr when there is none. The pointer is good as long as this object lives.
    const JsonValue *find(const char *name) const
    {
        for (qsizetype i = 0; i < m_count; ++i) {
            if (m_values[i].first == name)
                return &m_values[i].second;
        }
        return nullptr;
    }

private:
    // Returns false in each case, so that a caller can report and leave in one statement.
    bool fail(QString *error, const char *what)
    {
        *error = QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(m_at);
        return false;
    }
    // Spaces may follow the closing brace, anything else is an error.
    bool atEnd(QString *error)
    {
        skipSpace();
        return m_at == m_json.size() || fail(error, "more after the object");
    }
    // Gives a zero byte at the end of the text, which matches none of the characters take() is
    // asked for; callers therefore need no bounds check.
    char peek() const { return m_at < m_json.size() ? m_json[m_at] : '\0'; }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    // Compares just the beginning, so "truex" matches "true"; parse() then stops at the x, where
    // it wants a comma or a closing brace.
    bool word(const char *w)
    {
        const QByteArrayView view(w);
        if (m_json.sliced(m_at).startsWith(view)) {
            m_at += view.size();
            return true;
        }
        return false;
    }
    void skipSpace()
    {
        while (m_at < m_json.size() && QByteArrayView(" \t\r\n").contains(m_json[m_at]))
            ++m_at;
    }
    // Reads exactly four hex digits, of either case: 00e9 gives 0xe9. m_at moves on only when all
    // four are good.
    bool hex4(char16_t *out)
    {
        if (m_at + 4 > m_json.size())
            return false;
        uint value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_json[m_at + i];
            const int digit = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f')             ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')             ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            value = value * 16 + uint(digit);
        }
        m_at += 4;
        *out = char16_t(value);
        return true;
    }
    // The keys of ours have no escapes: taken as they stand.
    bool key(QByteArrayView *out)
    {
        if (!take('"'))
            return false;
        const qsizetype start = m_at;
        while (m_at < m_json.size() && m_json[m_at] != '"') {
            // An escape is refused because the key is returned as a view of the raw bytes, and
            // find() compares it as it stands.
            if (m_json[m_at] == '\\' || quint8(m_json[m_at]) < 0x20)
                return false;
            ++m_at;
        }
        if (m_at == m_json.size())
            return false;
        *out = m_json.sliced(start, m_at - start);
        ++m_at;
        return true;
    }
    // Gathers plain bytes in utf8 and decodes them in runs, because a character's bytes arrive one
    // at a time and cannot be decoded singly.
    bool string(QString *out)
    {
        if (!take('"'))
            return false;
        QByteArray utf8;
        QString result;
        auto flush = [&] {
            result += QString::fromUtf8(utf8);
            utf8.clear();
        };
        for (;;) {
            if (m_at >= m_json.size())
                return false;
            const char c = m_json[m_at++];
            if (c == '"')
                break;
            if (quint8(c) < 0x20)
                return false;
            if (c != '\\') {
                utf8.append(c);
                continue;
            }
            const char e = peek();
            // May step past the end when the text stops after a backslash. peek() has then given a
            // zero byte, which is no known escape, so the function returns false below without
            // reading on.
            ++m_at;
            // Pairs: the character after the backslash, then the byte it stands for. The loop goes
            // through them two at a time.
            const char *simple = "\"\"\\\\//b\bf\fn\nr\rt\t";
            bool done = false;
            for (const char *p = simple; *p; p += 2) {
                if (e == p[0]) {
                    utf8.append(p[1]);
                    done = true;
                    break;
                }
            }
            if (done)
                continue;
            char16_t unit = 0;
            if (e != 'u' || !hex4(&unit))
                return false;
            flush();
            result += QChar(unit);
        }
        flush();
        *out = result;
        return true;
    }

    QByteArrayView m_json;
    qsizetype m_at = 0;
    std::array<std::pair<QByteArrayView, JsonValue>, 16> m_values;
    qsizetype m_count = 0;
};

bool missing(const char *name, QString *error)
{
    *error = QStringLiteral("no \"%1\"").arg(QLatin1String(name));
    return false;
}

// Takes a number, or a string that is one of the four special words. A quoted "1.5" is refused,
// and so is a number with text left over or one outside a float's range.
bool readFloat(const FlatJson &json, const char *name, float *out, QString *error)
{
    const JsonValue *value = json.find(name);
    if (!value)
        return missing(name, error);
    // Owns the bytes that text views below, so it has to live until the conversion is done.
    const QByteArray stringText
        = value->type == JsonValue::String ? value->text.toLatin1() : QByteArray();
    const QByteArrayView text
        = value->type == JsonValue::String ? QByteArrayView(stringText) : value->raw;
    const bool special = text == "inf" || text == "-inf" || text == "nan" || text == "-nan";
    // A string has to be special and a number must not be. A bool would pass that comparison with
    // its empty text, hence the second condition.
    if ((value->type == JsonValue::String) == special && value->type != JsonValue::Bool) {
        const char *end = text.data() + text.size();
        const std::from_chars_result result = std::from_chars(text.data(), end, *out);
        if (!text.isEmpty() && result.ptr == end && result.ec == std::errc())
            return true;
    }
    *error = QStringLiteral("\"%1\" is not a 32-bit float").arg(QLatin1String(name));
    return false;
}

// Reads into 64 bits first and then checks the range, so a number too large for Integer is refused
// rather than cut. The limits are qint64, so Integer's own range must fit in that. 1.0 and 1e3 are
// refused as well, because the conversion stops at the point or the e.
template <typename Integer>
bool readInteger(const FlatJson &json, const char *name, Integer *out, QString *error,
    qint64 min = std::numeric_limits<Integer>::min(),
    qint64 max = std::numeric_limits<Integer>::max())
{
    const JsonValue *value = json.find(name);
    if (!value)
        return missing(name, error);
    qint64 number = 0;
    const char *end = value->raw.data() + value->raw.size();
    const std::from_chars_result result = std::from_chars(value->raw.data(), end, number);
    if (value->type == JsonValue::Number && !value->raw.isEmpty() && result.ptr == end
        && result.ec == std::errc() && number >= min && number <= max) {
        *out = Integer(number);
        return true;
    }
    *error = QStringLiteral("\"%1\" is not a whole number from %2 to %3")
                 .arg(QLatin1String(name))
                 .arg(min)
                 .arg(max);
    return false;
}

bool readString(const FlatJson &json, const char *name, QString *out, QString *error)
{
    const JsonValue *value = json.find(name);
    if (!value)
        return missing(name, error);
    if (value->type != JsonValue::String) {
        *error = QStringLiteral("\"%1\" is not a string").arg(QLatin1String(name));
        return false;
    }
    *out = value->text;
    return true;
}

// Goes through the sources and compares with the very words json() writes; case matters.
bool readSource(const FlatJson &json, RecordRow::Source *out, QString *error)
{
    QString text;
    if (!readString(json, "source", &text, error))
        return false;
    for (const RecordRow::Source source :
        {RecordRow::Source::Tool, RecordRow::Source::Reconnect, RecordRow::Source::Unknown}) {
        if (text == QLatin1String(sourceName(source))) {
            *out = source;
            return true;
        }
    }
    *error = QStringLiteral("\"source\" is not tool, reconnect or unknown");
    return false;
}

} // namespace

// Built at the first call and kept for the life of the program, so references to its topics stay
// good.
const QList<McapRecordFormat::Topic> &McapRecordFormat::topics()
{
    static const QList<Topic> list = makeTopics();
    return list;
}

const QList<McapRecordFormat::Schema> &McapRecordFormat::schemas()
{
    static const QList<Schema> list = makeSchemas();
    return list;
}

// Schemas go first, because each channel needs the id the writer gave its schema. The ids of the
// channels are not kept: channel() counts on the writer numbering them from 1 in the order they
// are added here, so nothing may add a channel before this.
void McapRecordFormat::begin(McapWriter &writer, const Info &info)
{
    QList<quint16> schemaIds;
    for (const Schema &schema : schemas())
        schemaIds.append(writer.addSchema(schema.name, "jsonschema", schema.jsonSchema));
    for (const Topic &topic : topics())
        writer.addChannel(schemaIds[topic.schema], topic.topic, "json");
    // With start_ns a log time can be turned back: less start_ns and divided by 1000000 it is the
    // row's rec_ms.
    writer.addMetadata(metadataName,
        {{"robot", info.robot.toUtf8()}, {"address", info.address.toUtf8()},
            {"tool", info.tool.toUtf8()}, {"firmware", info.firmware.toUtf8()},
            {"started", info.started.toUtf8()}, {"start_ns", QByteArray::number(info.startNs)},
            {"format", "1"}});
}

// Start 5 and 2 ms give 2000005. The limit is found by dividing the room left above startNs, since
// multiplying first could wrap around unnoticed; from start 0 the last time that fits is
// 18446744073709 ms. The negative test has to precede the cast to unsigned. On false, *out is left
// as it was.
bool McapRecordFormat::logTime(quint64 startNs, qint64 recMs, quint64 *out)
{
    constexpr quint64 nsPerMs = 1000000;
    if (recMs < 0 || quint64(recMs) > (std::numeric_limits<quint64>::max() - startNs) / nsPerMs)
        return false;
    *out = startNs + quint64(recMs) * nsPerMs;
    return true;
}

// Gives 0 for a text that is no ISO date or a time before 1970; log times then simply count from
// zero. "1970-01-01T00:00:01.500Z" gives 1500000000.
quint64 McapRecordFormat::startNs(const QString &started)
{
    const QDateTime time = QDateTime::fromString(started, Qt::ISODateWithMs);
    if (!time.isValid() || time.toMSecsSinceEpoch() < 0)
        return 0;
    return quint64(time.toMSecsSinceEpoch()) * 1000000;
}

// Returns the place of the first matching topic plus one, which leaves 0 free to mean that the row
// has no channel. That happens for a motor the board does not have, or for a state of a register
// without a state topic.
quint16 McapRecordFormat::channel(const RecordRow &row)
{
    const QList<Topic> &list = topics();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const Topic &topic = list[i];
        bool match = false;
        switch (row.event) {
        case Event::MessageA:
            match = topic.kind == Kind::MessageA && topic.motor == int(row.motor);
            break;
        case Event::State:
            match = topic.kind == Kind::State && topic.reg == row.reg
                && (topic.motor < 0 || topic.motor == int(row.motor));
            break;
        case Event::Command:
            match = topic.kind == Kind::Command && topic.reg == row.reg;
            break;
        case Event::Firmware:
            match = topic.kind == Kind::Firmware;
            break;
        case Event::Meta:
            match = topic.kind == Kind::Meta;
            break;
        }
        if (match)
            return quint16(i + 1);
    }
    return 0;
}

// Link health is no RecordRow event, so channel() cannot find its topic and it is looked up by
// kind here.
quint16 McapRecordFormat::linkHealthChannel()
{
    const QList<Topic> &list = topics();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].kind == Kind::LinkHealth)
            return quint16(i + 1);
    }
    return 0;
}

// Log time, event and register are not in the text: they follow from the message's time and its
// channel. The motor is written just for commands that need it, as the other topics of a motor
// have it in their name.
QByteArray McapRecordFormat::json(const RecordRow &row)
{
    QByteArray out;
    // A guess at the size to save reallocations; longer messages still grow the array.
    out.reserve(160);
    out.append('{');
    switch (row.event) {
    case Event::MessageA:
        key(out, "time_ms");
        RecordRow::appendNumber(out, row.sample.time);
        key(out, "speed_setpoint_rpm");
        appendFloat(out, row.sample.speedSetPoint);
        key(out, "actual_speed_rpm");
        appendFloat(out, row.sample.actualSpeed);
        key(out, "current_a");
        appendFloat(out, row.sample.current);
        key(out, "control_value");
        RecordRow::appendNumber(out, row.sample.controlValue);
        key(out, "position_ticks");
        RecordRow::appendNumber(out, row.sample.position);
        break;
    case Event::State:
        key(out, "value");
        RecordRow::appendNumber(out, row.value);
        break;
    case Event::Command:
        // parse() has the same test; a register added to one must be added to the other.
        if (row.reg == Register::MotorControl || row.reg == Register::MotorMonitor
            || row.reg == Register::Pid) {
            key(out, "motor");
            RecordRow::appendNumber(out, row.motor);
        }
        if (row.reg == Register::Pid) {
            key(out, "kp");
            appendFloat(out, row.kp);
            key(out, "ki");
            appendFloat(out, row.ki);
            key(out, "kd");
            appendFloat(out, row.kd);
        } else {
            key(out, "value");
            RecordRow::appendNumber(out, row.value);
        }
        key(out, "source");
        // The words of sourceName() hold nothing that needs an escape, so they are quoted
        // directly.
        out.append('"' + sourceName(row.source) + '"');
        break;
    case Event::Firmware:
        key(out, "text");
        appendString(out, row.text);
        break;
    case Event::Meta:
        key(out, "name");
        appendString(out, row.name);
        key(out, "text");
        appendString(out, row.text);
        break;
    }
    out.append('}');
    return out;
}

QByteArray McapRecordFormat::json(const LinkHealthSample &sample)
{
    QByteArray out("{");
    auto number = [&out](double value) {
        if (std::isfinite(value))
            RecordRow::appendNumber(out, value);
        else
            out.append("null");
    };
    key(out, "datagrams_per_s");
    number(sample.datagramsPerSecond);
    key(out, "lost_percent");
    // The sample holds a fraction and the message a percentage: 0.25 is written as 25.
    number(sample.lostShare * 100);
    key(out, "newest_age_ms");
    RecordRow::appendNumber(out, sample.newestAgeMs);
    key(out, "stale");
    out.append(sample.stale ? "true" : "false");
    out.append('}');
    return out;
}

// The caller supplies the topic of the message's channel and the time since the start; kind,
// register and often the motor come from the topic, the rest from the JSON. Keys that are not
// asked for are ignored.
bool McapRecordFormat::parse(const Topic &topic, QByteArrayView json, qint64 recMs, RecordRow *row,
    bool *isRow, QString *error)
{
    FlatJson values;
    if (!values.parse(json, error))
        return false;
    *isRow = topic.kind != Kind::LinkHealth;
    // Filled apart from *row and copied at the end, so a message refused halfway leaves the
    // caller's row unchanged.
    RecordRow result;
    result.recMs = recMs;
    switch (topic.kind) {
    // Has no row to fill: the caller learns from *isRow that *row was not touched.
    case Kind::LinkHealth:
        return true;
    case Kind::MessageA:
        result.event = Event::MessageA;
        result.motor = quint32(topic.motor);
        if (!readInteger(values, "time_ms", &result.sample.time, error)
            || !readFloat(values, "speed_setpoint_rpm", &result.sample.speedSetPoint, error)
            || !readFloat(values, "actual_speed_rpm", &result.sample.actualSpeed, error)
            || !readFloat(values, "current_a", &result.sample.current, error)
            || !readInteger(values, "control_value", &result.sample.controlValue, error)
            || !readInteger(values, "position_ticks", &result.sample.position, error))
            return false;
        break;
    case Kind::State:
        result.event = Event::State;
        result.reg = topic.reg;
        result.motor = topic.motor < 0 ? 0 : quint32(topic.motor);
        // The row's value has 64 bits to hold both signed states and unsigned commands, so the
        // 32-bit range has to be given here.
        if (!readInteger<qint64>(values, "value", &result.value, error,
                std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()))
            return false;
        break;
    case Kind::Command:
        result.event = Event::Command;
        result.reg = topic.reg;
        if ((topic.reg == Register::MotorControl || topic.reg == Register::MotorMonitor
                || topic.reg == Register::Pid)
            && !readInteger(values, "motor", &result.motor, error))
            return false;
        // AccelLimits takes 0 or 1; the other registers apart from Pid take the whole unsigned
        // 32-bit range.
        if (topic.reg == Register::Pid) {
            if (!readFloat(values, "kp", &result.kp, error)
                || !readFloat(values, "ki", &result.ki, error)
                || !readFloat(values, "kd", &result.kd, error))
                return false;
        } else if (!readInteger<qint64>(values, "value", &result.value, error, 0,
                       topic.reg == Register::AccelLimits ? 1
                                                          : std::numeric_limits<quint32>::max())) {
            return false;
        }
        if (!readSource(values, &result.source, error))
            return false;
        break;
    case Kind::Firmware:
        result.event = Event::Firmware;
        if (!readString(values, "text", &result.text, error))
            return false;
        if (result.text.size() > Board::maxFirmwareTextLength) {
            *error = QStringLiteral("a firmware text has at most %1 characters")
                         .arg(Board::maxFirmwareTextLength);
            return false;
        }
        // Each character stands for one byte the board sent, so none may lie above 0xff, and zero
        // is refused too. as_const keeps the loop from detaching the string.
        for (const QChar c : std::as_const(result.text)) {
            if (c.unicode() == 0 || c.unicode() > 0xff) {
                *error = QStringLiteral("a firmware text has characters U+0001 to U+00FF only");
                return false;
            }
        }
        break;
    case Kind::Meta:
        result.event = Event::Meta;
        if (!readString(values, "name", &result.name, error)
            || !readString(values, "text", &result.text, error))
            return false;
        if (result.name.isEmpty()) {
            *error = QStringLiteral("a meta message needs a name");
            return false;
        }
        break;
    }
    *row = result;
    return true;
}

/*
 * Converts a recorded event to one CSV line and back. The static makers fill a row for one kind of
 * event, appendTo() writes it from left to right, and parse() splits a line into fields and then
 * checks those that the event and its register use. Both directions share the column order of
 * Field, the event names in eventNames and the register names from Board, so a change to one of
 * these changes writing and reading together. Texts are escaped and quoted when written, and
 * parseText() undoes the escapes.
 */
#include "recordrow.h"

#include "boardvalues.h"
#include "showntext.h"

#include <QStringDecoder>

#include <array>
#include <charconv>
#include <limits>

namespace {

using Event = RecordRow::Event;
using Register = RecordRow::Register;

// Column numbers, counted from 0. The order must be that of fieldNames and of the writing in
// appendTo(), which puts the values of a MessageA row one after another without naming their
// columns.
enum Field {
    EventField,
    RecMsField,
    TimeMsField,
    MotorField,
    SpeedSetPointField,
    ActualSpeedField,
    CurrentField,
    ControlValueField,
    PositionField,
    NameField,
    ValueField,
    KpField,
    KiField,
    KdField,
    TextField,
};

// Indexed by Field, for the header and for the field named in an error. With fewer names than
// fieldCount the last entries would be null pointers, which header() would pass on.
constexpr const char *fieldNames[RecordRow::fieldCount]
    = {"event", "rec_ms", "time_ms", "motor", "speed_setpoint_rpm", "actual_speed_rpm", "current_a",
        "control_value", "position_ticks", "name", "value", "kp", "ki", "kd", "text"};

// The word that stands for an event in the first column.
struct EventName
{
    Event event;
    const char *name;
};
// Used for writing and reading alike, so a new event needs an entry here: without one appendTo()
// would leave the first field empty and parse() would refuse the line. The names are written
// without quotes and so must hold no comma or quote.
constexpr EventName eventNames[] = {{Event::Meta, "meta"}, {Event::MessageA, "A"},
    {Event::Command, "command"}, {Event::State, "state"}, {Event::Firmware, "firmware"}};

template <typename Number> void appendNumber(QByteArray &out, Number value)
{
    RecordRow::appendNumber(out, value);
}

// A backslash and every control character written out, so that a text stays on
// its line and shows no control character, in the file and in an error text.
QString escaped(QStringView value)
{
    return Board::shownText(value, Board::Backslash::Escaped);
}

// Always quoted, so that a reader never has to guess.
void appendText(QByteArray &out, const QString &value)
{
    out.append('"');
    out.append(escaped(value).replace(QLatin1Char('"'), QLatin1String("\"\"")).toUtf8());
    out.append('"');
}

// Empty fields from field up to, not including, next; field becomes next.
void skipTo(QByteArray &out, int &field, int next)
{
    // One comma for each field passed over, as a field's separator is written before it: from
    // field 4 to NameField, which is 9, this gives five commas and leaves the comma of field 9 to
    // the caller. Nothing is written when field is already at next.
    for (; field < next; ++field)
        out.append(',');
}

// The fields of one line, quotes removed; a field with doubled quotes keeps
// its unquoted text in storage, the others point into the line.
struct Fields
{
    // The line must outlive these views. A copy of the struct would have views into the storage of
    // the one it was copied from, so it is passed by pointer or reference.
    std::array<QByteArrayView, RecordRow::fieldCount> view;
    std::array<QByteArray, RecordRow::fieldCount> storage;
    int count = 0;
};

// Cuts the line at its commas, except those within quotes. True means only that the quoting is
// well formed: count may be less or more than fieldCount, which the caller must check. An empty
// line gives one empty field.
bool split(QByteArrayView line, Fields *fields, QString *error)
{
    qsizetype i = 0;
    const qsizetype size = line.size();
    for (;;) {
        const int index = fields->count++;
        // Fields beyond the last column are still counted, for the error that names their number,
        // but must not be stored past the arrays.
        const bool store = index < RecordRow::fieldCount;
        if (i < size && line[i] == '"') {
            const qsizetype start = ++i;
            bool doubled = false;
            for (;; ++i) {
                if (i == size) {
                    *error = QStringLiteral("field %1 has no closing quote").arg(index + 1);
                    return false;
                }
                if (line[i] != '"')
                    continue;
                // A doubled quote is a quote of the text, not the end of the field; both
                // characters are passed here and made one below.
                if (i + 1 < size && line[i + 1] == '"') {
                    doubled = true;
                    ++i;
                    continue;
                }
                break;
            }
            if (store) {
                fields->view[index] = line.sliced(start, i - start);
                if (doubled) {
                    // Only a field with doubled quotes needs its own bytes, so most fields cost no
                    // allocation: "a""b" becomes a"b in storage, and the view moves there.
                    fields->storage[index]
                        = fields->view[index].toByteArray().replace("\"\"", "\"");
                    fields->view[index] = fields->storage[index];
                }
            }
            ++i; // the closing quote
            if (i < size && line[i] != ',') {
                *error = QStringLiteral("field %1 goes on after its closing quote").arg(index + 1);
                return false;
            }
        } else {
            // An unquoted field runs to the next comma or to the line's end, and may be empty.
            const qsizetype start = i;
            while (i < size && line[i] != ',') {
                if (line[i] == '"') {
                    *error = QStringLiteral("field %1 has a quote inside").arg(index + 1);
                    return false;
                }
                ++i;
            }
            if (store)
                fields->view[index] = line.sliced(start, i - start);
        }
        // Here i is at the line's end or at a comma. After a comma that ends the line the loop
        // runs once more and counts an empty field, so "a," has two fields.
        if (i == size)
            return true;
        ++i; // the separator
    }
}

// A field's text for an error: quoted, cut short, escaped as the file escapes
// texts, so that a control character in a bad file reaches no terminal raw.
QString quotedValue(QByteArrayView value)
{
    const QString text = QString::fromUtf8(value);
    qsizetype shown = text.size();
    // At most 40 UTF-16 units are shown, or 39 when the cut would fall between the two halves of a
    // surrogate pair.
    if (shown > 40)
        shown = text.at(39).isHighSurrogate() ? 39 : 40;
    return QLatin1Char('"') + escaped(QStringView(text).left(shown)) + QLatin1Char('"')
        + (shown < text.size() ? QStringLiteral("...") : QString());
}

// A number that is well formed but outside its field's range is named so,
// apart from one that is not a number at all.
template <typename Integer>
bool parseInteger(const Fields &fields, int field, Integer min, Integer max, Integer *out,
    QString *error, const char *what = nullptr)
{
    // Read as 64 bits and narrowed only after the range check. from_chars takes no leading space
    // and no plus sign, so " 3" and "+3" are refused as not a number.
    const QByteArrayView text = fields.view[field];
    qint64 value = 0;
    const char *end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, value);
    // from_chars passes over all digits even when the value does not fit into 64 bits, so such a
    // number still counts as whole. For a motor from 0 to 3, "4" is out of range, while "3x" is
    // not a motor number.
    const bool whole = !text.isEmpty() && result.ptr == end
        && (result.ec == std::errc() || result.ec == std::errc::result_out_of_range);
    if (whole && result.ec == std::errc() && value >= qint64(min) && value <= qint64(max)) {
        *out = Integer(value);
        return true;
    }
    *error = QStringLiteral("%1: %2 is %3 %4")
                 .arg(QLatin1String(fieldNames[field]), quotedValue(text),
                     QLatin1String(whole ? "out of range for" : "not"),
                     what ? QLatin1String(what)
                          : QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
    return false;
}

// The whole field must be used up, so "1.5 " is refused. from_chars does not depend on the locale:
// the decimal point is a dot on every system. It also reads "inf" and "nan".
bool parseFloat(const Fields &fields, int field, float *out, QString *error)
{
    const QByteArrayView text = fields.view[field];
    const char *end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, *out);
    if (!text.isEmpty() && result.ptr == end && result.ec == std::errc())
        return true;
    // Rounded to infinity or to zero it would not be the number written; the
    // writer never writes one.
    const bool outOfRange
        = !text.isEmpty() && result.ptr == end && result.ec == std::errc::result_out_of_range;
    *error
        = QStringLiteral("%1: %2 is %3")
              .arg(QLatin1String(fieldNames[field]), quotedValue(text),
                  QLatin1String(outOfRange ? "out of range for a 32-bit float" : "not a number"));
    return false;
}

// The error speaks of a motor number only where the board's own motors are the limit; for a wider
// range it gives the range itself.
bool parseMotor(const Fields &fields, quint32 max, quint32 *out, QString *error)
{
    return parseInteger<quint32>(fields, MotorField, 0, max, out, error,
        max == Board::motorCount - 1 ? "a motor number from 0 to 3" : nullptr);
}

// The digit's value, or -1 for any other character, which parseText() takes as a bad escape.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Undoes what escaped() did: a doubled backslash becomes one, and \xNN the character with that
// code. Any other use of a backslash is an error rather than taken as it stands, so that a damaged
// text does not pass for another one. *out is set only on success.
bool parseText(const Fields &fields, int field, QString *out, QString *error)
{
    const QByteArrayView bytes = fields.view[field];
    // Stateless, as each field is a whole text by itself and nothing is carried over to another
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    if (decoder.hasError()) {
        *error = QStringLiteral("%1: not UTF-8 text").arg(QLatin1String(fieldNames[field]));
        return false;
    }
    QString text;
    text.reserve(decoded.size());
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded[i];
        if (c != QLatin1Char('\\')) {
            text += c;
            continue;
        }
        // A null character stands for "nothing follows"; it matches neither a backslash nor an x
        // and so ends in the error below.
        const QChar next = i + 1 < decoded.size() ? decoded[i + 1] : QChar();
        if (next == QLatin1Char('\\')) {
            text += c;
            ++i;
            continue;
        }
        // An escape takes four characters, from i to i + 3; when fewer are left both digits are
        // -1.
        const int high = i + 3 < decoded.size() ? hexDigit(decoded[i + 2]) : -1;
        const int low = i + 3 < decoded.size() ? hexDigit(decoded[i + 3]) : -1;
        if (next != QLatin1Char('x') || high < 0 || low < 0) {
            // What follows the backslash, escaped itself: shown raw, a control
            // character or a second backslash would be ambiguous.
            const QString where = i + 1 == decoded.size()
                ? QStringLiteral("at the end")
                : QStringLiteral("before \"%1\"").arg(escaped(QStringView(decoded).mid(i + 1, 3)));
            *error = QStringLiteral("%1: bad escape, a backslash %2 (a backslash is written "
                                    "\\\\, a control character \\xNN)")
                         .arg(QLatin1String(fieldNames[field]), where);
            return false;
        }
        // In \x1b the digits are 1 and 11, which give 1 * 16 + 11 = 27. The three characters after
        // the backslash are skipped here, and the loop's own step passes the backslash.
        text += QChar(char16_t(high * 16 + low));
        i += 3;
    }
    *out = text;
    return true;
}

// Names must match exactly, case included. What is allowed depends on the event, so that must be
// known before this is called.
bool parseRegister(const Fields &fields, Event event, Register *out, QString *error)
{
    const QByteArrayView text = fields.view[NameField];
    for (const Register reg : Board::registers) {
        if (text != Board::registerName(reg))
            continue;
        // Leaves the loop for the error below: a state row can only hold a register that the board
        // reports, even if a command row may name it.
        if (event == Event::State && !Board::isReportedRegister(reg))
            break;
        *out = reg;
        return true;
    }
    *error
        = QStringLiteral("name: %1 is not a register of a %2 row (%3)")
              .arg(quotedValue(text), QLatin1String(event == Event::State ? "state" : "command"),
                  QLatin1String(event == Event::State ? "COMCTRL, MCTRL or MMONITOR"
                                                      : "COMCTRL, MCTRL, MMONITOR, PID or ACCEL"));
    return false;
}

} // namespace

// The name must not be empty, or parse() refuses the row. The time is left at its default; a
// caller that wants another sets recMs itself.
RecordRow RecordRow::meta(const QString &name, const QString &text)
{
    RecordRow row;
    row.event = Event::Meta;
    row.name = name;
    row.text = text;
    return row;
}

// parse() takes only the board's own motor numbers in such a row, so a larger one would give a
// line that cannot be read back.
RecordRow RecordRow::messageA(qint64 recMs, quint32 motor, const Board::MotorSample &sample)
{
    RecordRow row;
    row.event = Event::MessageA;
    row.recMs = recMs;
    row.motor = motor;
    row.sample = sample;
    return row;
}

// Not for the PID register: appendTo() writes the three gains for it and drops value, so
// pidCommand() must make those rows.
RecordRow RecordRow::command(qint64 recMs, Register reg, quint32 motor, quint32 value)
{
    RecordRow row;
    row.event = Event::Command;
    row.recMs = recMs;
    row.reg = reg;
    // A register of the whole board has no motor, and appendTo() writes none for it; 0 keeps a
    // number the caller happened to pass out of the row.
    row.motor = Board::isMotorRegister(reg) ? motor : 0;
    row.value = value;
    return row;
}

// The gains go into fields of their own, and the value column stays empty in the file.
RecordRow RecordRow::pidCommand(qint64 recMs, quint32 motor, float kp, float ki, float kd)
{
    RecordRow row;
    row.event = Event::Command;
    row.recMs = recMs;
    row.reg = Register::Pid;
    row.motor = motor;
    row.kp = kp;
    row.ki = ki;
    row.kd = kd;
    return row;
}

RecordRow RecordRow::state(qint64 recMs, Register reg, quint32 motor, qint32 value)
{
    RecordRow row;
    row.event = Event::State;
    row.recMs = recMs;
    row.reg = reg;
    row.motor = Board::isMotorRegister(reg) ? motor : 0;
    // The row's value is wide enough for both uses: the signed 32-bit numbers of reports and the
    // unsigned ones of commands.
    row.value = value;
    return row;
}

// The text is not checked here; parse() refuses one that is too long or has characters outside
// U+0001 to U+00FF.
RecordRow RecordRow::firmware(qint64 recMs, const QString &text)
{
    RecordRow row;
    row.event = Event::Firmware;
    row.recMs = recMs;
    row.text = text;
    return row;
}

QByteArray RecordRow::registerName(Register reg)
{
    return Board::registerName(reg);
}

// Ends with a line feed, which RecordReader takes off before it compares. As the reader wants the
// first line to be exactly this one, renaming, adding or moving a column makes it refuse the
// recordings that exist.
QByteArray RecordRow::header()
{
    QByteArray out;
    for (int field = 0; field < fieldCount; ++field) {
        if (field > 0)
            out.append(',');
        out.append(fieldNames[field]);
    }
    out.append('\n');
    return out;
}

// Appends one whole line to out and leaves what is there, so that rows can be collected in one
// buffer. Every line gets the same number of separators, whatever its event. A state row at 50 ms
// for motor 2 with value 1 and the register MCTRL, if that has a motor, reads:
// state,50,,2,,,,,,MCTRL,1,,,,
void RecordRow::appendTo(QByteArray &out) const
{
    for (const EventName &entry : eventNames) {
        if (entry.event == event)
            out.append(entry.name);
    }
    out.append(',');
    appendNumber(out, recMs);
    // The field the next separator starts.
    int field = RecMsField + 1;
    switch (event) {
    // The sample fills every column from time_ms to position_ticks, so nothing is skipped, and
    // field is set only once at the end.
    case Event::MessageA:
        out.append(',');
        appendNumber(out, sample.time);
        out.append(',');
        appendNumber(out, motor);
        out.append(',');
        appendNumber(out, sample.speedSetPoint);
        out.append(',');
        appendNumber(out, sample.actualSpeed);
        out.append(',');
        appendNumber(out, sample.current);
        out.append(',');
        appendNumber(out, sample.controlValue);
        out.append(',');
        appendNumber(out, sample.position);
        field = PositionField + 1;
        break;
    case Event::Command:
    case Event::State:
        // Without a motor the column stays empty: field is not moved, and the next skipTo() writes
        // its comma along with the others.
        if (Board::isMotorRegister(reg)) {
            skipTo(out, field, MotorField);
            out.append(',');
            appendNumber(out, motor);
            ++field;
        }
        skipTo(out, field, NameField);
        out.append(',');
        out.append(registerName(reg));
        ++field;
        // A PID row leaves the value column empty and fills the three gains; any other register
        // fills value and leaves the gains empty.
        if (reg == Register::Pid) {
            skipTo(out, field, KpField);
            out.append(',');
            appendNumber(out, kp);
            out.append(',');
            appendNumber(out, ki);
            out.append(',');
            appendNumber(out, kd);
            field = KdField + 1;
        } else {
            out.append(',');
            appendNumber(out, value);
            ++field;
        }
        // Who sent a command, where another than the tool itself did.
        if (event == Event::Command && !text.isEmpty()) {
            skipTo(out, field, TextField);
            out.append(',');
            appendText(out, text);
            ++field;
        }
        break;
    case Event::Meta:
        // Only a meta row has a quoted name; its text is then written by the firmware case, which
        // it falls into.
        skipTo(out, field, NameField);
        out.append(',');
        appendText(out, name);
        ++field;
        [[fallthrough]];
    case Event::Firmware:
        skipTo(out, field, TextField);
        out.append(',');
        appendText(out, text);
        ++field;
        break;
    }
    // Fills up the columns left over. After a text, field equals fieldCount and nothing is added.
    skipTo(out, field, fieldCount);
    out.append('\n');
}

// Takes the line without its line end. *row is set only when everything was accepted, *error only
// when something was not. Fields that the event and its register do not use are not looked at.
bool RecordRow::parse(QByteArrayView line, RecordRow *row, QString *error)
{
    Fields fields;
    if (!split(line, &fields, error))
        return false;
    // Checked before any field is read: a missing one would look like an empty one, and an extra
    // one would go unnoticed.
    if (fields.count != fieldCount) {
        *error = QStringLiteral("expected %1 fields, found %2").arg(fieldCount).arg(fields.count);
        return false;
    }

    // Filled in place of *row, so that a line refused halfway leaves the caller's row as it was.
    RecordRow result;
    bool known = false;
    for (const EventName &entry : eventNames) {
        if (fields.view[EventField] == entry.name) {
            result.event = entry.event;
            known = true;
        }
    }
    if (!known) {
        *error = QStringLiteral("event: %1 is not meta, A, command, state or firmware")
                     .arg(quotedValue(fields.view[EventField]));
        return false;
    }
    // The time is checked for every event, before the fields that only some have; it may not be
    // negative.
    if (!parseInteger<qint64>(
            fields, RecMsField, 0, std::numeric_limits<qint64>::max(), &result.recMs, error))
        return false;

    switch (result.event) {
    case Event::Meta:
        if (!parseText(fields, NameField, &result.name, error)
            || !parseText(fields, TextField, &result.text, error))
            return false;
        // Checked after the escapes are resolved, so it is the name itself that must not be empty.
        if (result.name.isEmpty()) {
            *error = QStringLiteral("name: a meta row needs a name");
            return false;
        }
        break;
    case Event::MessageA:
        if (!parseInteger<quint32>(fields, TimeMsField, 0, std::numeric_limits<quint32>::max(),
                &result.sample.time, error)
            || !parseMotor(fields, Board::motorCount - 1, &result.motor, error)
            || !parseFloat(fields, SpeedSetPointField, &result.sample.speedSetPoint, error)
            || !parseFloat(fields, ActualSpeedField, &result.sample.actualSpeed, error)
            || !parseFloat(fields, CurrentField, &result.sample.current, error)
            || !parseInteger<qint32>(fields, ControlValueField, std::numeric_limits<qint32>::min(),
                std::numeric_limits<qint32>::max(), &result.sample.controlValue, error)
            || !parseInteger<qint32>(fields, PositionField, std::numeric_limits<qint32>::min(),
                std::numeric_limits<qint32>::max(), &result.sample.position, error))
            return false;
        break;
    case Event::Command:
    case Event::State: {
        // The register comes first, as it decides whether a motor is read and whether the row has
        // a value or gains.
        if (!parseRegister(fields, result.event, &result.reg, error))
            return false;
        // The board reports motors 0 to 3 only; the tool sends what it is given.
        const quint32 maxMotor = result.event == Event::State ? Board::motorCount - 1
                                                              : std::numeric_limits<quint32>::max();
        if (Board::isMotorRegister(result.reg)
            && !parseMotor(fields, maxMotor, &result.motor, error))
            return false;
        // The three gains are all required: an empty one is not a number and fails the row.
        if (result.reg == Register::Pid) {
            if (!parseFloat(fields, KpField, &result.kp, error)
                || !parseFloat(fields, KiField, &result.ki, error)
                || !parseFloat(fields, KdField, &result.kd, error))
                return false;
        } else if (result.event == Event::State) {
            // Reports are signed, so -1 is a valid value here, while in a command row it is out of
            // range.
            if (!parseInteger<qint64>(fields, ValueField, std::numeric_limits<qint32>::min(),
                    std::numeric_limits<qint32>::max(), &result.value, error))
                return false;
        } else {
            // A command's value is an unsigned 32-bit number, up to 4294967295; for AccelLimits
            // only 0 and 1 are accepted.
            const qint64 max = result.reg == Register::AccelLimits
                ? 1
                : qint64(std::numeric_limits<quint32>::max());
            if (!parseInteger<qint64>(fields, ValueField, 0, max, &result.value, error))
                return false;
        }
        // The sender is optional in a command row, so an empty field is no error and leaves the
        // text empty.
        if (result.event == Event::Command && !fields.view[TextField].isEmpty()) {
            if (!parseText(fields, TextField, &result.text, error))
                return false;
        }
        break;
    }
    case Event::Firmware:
        if (!parseText(fields, TextField, &result.text, error))
            return false;
        // Counted after the escapes are resolved: \x0a is four characters in the file but one
        // here.
        if (result.text.size() > Board::maxFirmwareTextLength) {
            *error = QStringLiteral("text: a firmware text has at most %1 characters, this one %2")
                         .arg(Board::maxFirmwareTextLength)
                         .arg(result.text.size());
            return false;
        }
        // A text with U+0000 or with a character above U+00FF fails as a whole; the error names
        // the first such character with at least four hex digits, as in U+0100.
        for (const QChar c : std::as_const(result.text)) {
            if (c.unicode() == 0 || c.unicode() > 0xff) {
                *error = QStringLiteral("text: a firmware text has characters U+0001 to U+00FF "
                                        "only, not U+%1")
                             .arg(c.unicode(), 4, 16, QLatin1Char('0'));
                return false;
            }
        }
        break;
    }
    *row = result;
    return true;
}

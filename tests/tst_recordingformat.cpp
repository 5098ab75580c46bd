// The recording's file format: rows written and read back, floats bit for bit,
// texts that would break a CSV line, and the errors a reader names.
#include "floatbits.h"
#include "recordreader.h"
#include "recordrow.h"

#include <QTemporaryDir>
#include <QTest>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

// Lets rowsReadBack_data put whole rows in a table column and QFETCH take them out again.
Q_DECLARE_METATYPE(RecordRow)

namespace {

// The row as the file holds it, closing line feed included. RecordRow::parse takes a line without
// that byte, so callers that read the text back pass chopped(1).
QByteArray line(const RecordRow &row)
{
    QByteArray out;
    row.appendTo(out);
    return out;
}

// The fields of a written line as a spreadsheet splits it: quotes taken off
// and doubled quotes undone.
QList<QByteArray> csvFields(QByteArray text)
{
    // Drops the last byte unseen, so the text has to be a whole written line with its line feed.
    text.chop(1);
    // Starting with one empty field makes n commas outside quotes give n + 1 fields, empty ones
    // included; an empty text gives one field.
    QList<QByteArray> fields {QByteArray()};
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Has to come before the plain quote branch, which would take the pair as an end and a new
        // start and lose the character. For "a ""b""" the first quote opens, the two pairs each
        // add one quote, and the last quote closes, giving a "b". The size test keeps the look
        // ahead inside the text.
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            fields.last().append('"');
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            // A comma between quotes fails this test and is added to the field as text.
            fields.append(QByteArray());
        } else {
            fields.last().append(c);
        }
    }
    return fields;
}

} // namespace

// Rows are built with the RecordRow factories, written by line() and read back by
// RecordRow::parse, or from a file by RecordReader. A slot ending in _data fills the table for the
// slot it is named after, which then runs once per table row. csvFields() is a second reader
// independent of parse, so a mistake shared by appendTo and parse can still show.
class TestRecordingFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void messageALayout();
    void floatsReadBackBitForBit_data();
    void floatsReadBackBitForBit();
    void nanKeepsItsSign();
    void rowsReadBack_data();
    void rowsReadBack();
    void badRowsRefused_data();
    void badRowsRefused();
    void readerNamesTheLine_data();
    void readerNamesTheLine();
    void readerTakesSpreadsheetLineEnds();

private:
    // Writes the bytes unchanged to a new file and gives its path, or an empty string if the file
    // could not be opened or took fewer bytes. The caller has to check for that.
    QString writeFile(const QByteArray &content);

    // The folder goes with the test object, and the files written into it go too.
    QTemporaryDir dir;
    // Counts the files made, so that one table row does not read what another left: the first is
    // recording1.csv, the next recording2.csv.
    int files = 0;
};

void TestRecordingFormat::initTestCase()
{
    // A failure here keeps Qt Test from running the other slots, which need the folder.
    QVERIFY(dir.isValid());
    // strtof below reads as a script in the C locale would.
    std::setlocale(LC_NUMERIC, "C");
}

QString TestRecordingFormat::writeFile(const QByteArray &content)
{
    // The counter goes up before the file is opened, so a failed attempt uses up its number too.
    const QString path = dir.filePath(QStringLiteral("recording%1.csv").arg(++files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    // Returning destroys the QFile, which flushes and closes it before the caller opens the path.
    return path;
}

void TestRecordingFormat::messageALayout()
{
    QCOMPARE(RecordRow::header(),
        QByteArray("event,rec_ms,time_ms,motor,speed_setpoint_rpm,actual_speed_rpm,current_a,"
                   "control_value,position_ticks,name,value,kp,ki,kd,text\n"));
    // The sample's six values are time, set point, actual speed, current, control value and
    // position. 0x11223344 is 287454020 and has four different bytes, so a swapped byte order
    // would show. Six commas after the position leave name to text empty and make up fifteen
    // fields.
    QCOMPARE(line(RecordRow::messageA(12, 2, {0x11223344, 300.0f, -1.0f, 0.5f, -100, 0x7fffffff})),
        QByteArray("A,12,287454020,2,300,-1,0.5,-100,2147483647,,,,,,\n"));
    // A command has no board time, so time_ms stays empty, and the register's name and value go to
    // columns ten and eleven.
    QCOMPARE(line(RecordRow::command(7, RecordRow::Register::MotorControl, 1, 2)),
        QByteArray("command,7,,1,,,,,,MCTRL,2,,,,\n"));
    // The three gains have columns of their own, and the value column stays empty.
    QCOMPARE(line(RecordRow::pidCommand(8, 3, 1.5f, -0.001f, 0.0f)),
        QByteArray("command,8,,3,,,,,,PID,,1.5,-0.001,0,\n"));
    // The motor argument 0 is not written: COMCTRL belongs to no motor, and a 0 in that column
    // would read as motor 0.
    QCOMPARE(line(RecordRow::state(9, RecordRow::Register::ComCtrl, 0, 3)),
        QByteArray("state,9,,,,,,,,COMCTRL,3,,,,\n"));
    // The text is quoted even when no character in it calls for quotes.
    QCOMPARE(line(RecordRow::firmware(10, QStringLiteral("QX31 3.2.1"))),
        QByteArray("firmware,10,,,,,,,,,,,,,\"QX31 3.2.1\"\n"));
}

void TestRecordingFormat::floatsReadBackBitForBit_data()
{
    // The table holds bit patterns because a float comparison would hide errors: -0 equals 0, and
    // QCOMPARE on floats allows a small difference.
    QTest::addColumn<quint32>("pattern");

    QTest::newRow("zero") << bits(0.0f);
    QTest::newRow("negative zero") << bits(-0.0f);
    QTest::newRow("one") << bits(1.0f);
    QTest::newRow("0.1") << bits(0.1f);
    QTest::newRow("-0.001") << bits(-0.001f);
    QTest::newRow("1/3") << bits(1.0f / 3.0f);
    QTest::newRow("pi") << bits(3.14159265f);
    // The float just below 600. Floats there lie about 0.00006 apart, so eight digits are needed
    // to tell it from 600.
    QTest::newRow("599.99994") << bits(std::nextafter(600.0f, 0.0f));
    // Above 2^24 floats are two apart, so the neighbours are 16777216 and 16777220 and the last
    // digit counts.
    QTest::newRow("2^24 + 2") << bits(16777218.0f);
    QTest::newRow("largest") << bits(FLT_MAX);
    QTest::newRow("most negative") << bits(-FLT_MAX);
    QTest::newRow("smallest normal") << bits(FLT_MIN);
    // One below the pattern of FLT_MIN, 0x00800000: the exponent bits are zero and the fraction
    // bits are all set.
    QTest::newRow("largest denormal") << quint32(0x007fffff);
    // The lowest bit alone, about 1.4e-45, which 1e-45 is enough to name.
    QTest::newRow("smallest denormal") << quint32(0x00000001);
    QTest::newRow("negative denormal") << quint32(0x80000123);
    QTest::newRow("1e-30") << bits(1e-30f);
    QTest::newRow("1e30") << bits(1e30f);
    // Infinities have one pattern per sign and can be compared here. NaN has many, so
    // nanKeepsItsSign checks it apart.
    QTest::newRow("infinity") << bits(std::numeric_limits<float>::infinity());
    QTest::newRow("minus infinity") << bits(-std::numeric_limits<float>::infinity());
}

void TestRecordingFormat::floatsReadBackBitForBit()
{
    QFETCH(quint32, pattern);
    const float value = floatFromBits(pattern);
    // The same value goes into the three float fields, so the set point, the speed and the current
    // are each checked for the pattern.
    const QByteArray text = line(RecordRow::messageA(0, 1, {0, value, value, value, 0, 0}));

    RecordRow row;
    QString error;
    QVERIFY2(RecordRow::parse(text.chopped(1), &row, &error), qPrintable(error));
    QCOMPARE(bits(row.sample.speedSetPoint), pattern);
    QCOMPARE(bits(row.sample.actualSpeed), pattern);
    QCOMPARE(bits(row.sample.current), pattern);

    // A script's own float parser reads the same bits.
    const QByteArray field = csvFields(text).at(4);
    // Field 4, counted from 0, is speed_setpoint_rpm. strtof follows LC_NUMERIC: under a locale
    // with a decimal comma it would stop at the point and read 0.1 as 0, hence the setlocale in
    // initTestCase.
    QCOMPARE(bits(std::strtof(field.constData(), nullptr)), pattern);
    // Shortest: one digit less would not read back.
    QVERIFY2(field.size() <= 15, field.constData());
}

void TestRecordingFormat::nanKeepsItsSign()
{
    // A quiet NaN, the same with the sign bit set, and a signalling one with another payload. The
    // text is held to keep the sign, not the payload.
    for (const quint32 pattern : {0x7fc00000u, 0xffc00000u, 0x7f800001u}) {
        const QByteArray text
            = line(RecordRow::pidCommand(0, 0, floatFromBits(pattern), 0.0f, 0.0f));
        RecordRow row;
        QString error;
        QVERIFY2(RecordRow::parse(text.chopped(1), &row, &error), qPrintable(error));
        QVERIFY(std::isnan(row.kp));
        // signbit reads the sign bit itself; a comparison such as kp < 0 is false for a NaN of
        // either sign.
        QCOMPARE(std::signbit(row.kp), (pattern & 0x80000000u) != 0);
    }
}

void TestRecordingFormat::rowsReadBack_data()
{
    QTest::addColumn<RecordRow>("row");

    // The largest rec_ms that parse accepts, as the refused value in badRowsRefused_data shows.
    const qint64 big = std::numeric_limits<qint64>::max();
    QTest::newRow("message A, extremes") << RecordRow::messageA(big, 3,
        {0xffffffffu, -0.0f, 1e-45f, 3e38f, std::numeric_limits<qint32>::min(),
            std::numeric_limits<qint32>::max()});
    QTest::newRow("COMCTRL command")
        << RecordRow::command(1, RecordRow::Register::ComCtrl, 0, 0xffffffffu);
    // A command keeps the motor number as it was asked for, even 4000000000, while a message A row
    // with motor 4 is refused.
    QTest::newRow("MMONITOR command, motor out of range")
        << RecordRow::command(2, RecordRow::Register::MotorMonitor, 4000000000u, 1);
    QTest::newRow("ACCEL command") << RecordRow::command(3, RecordRow::Register::AccelLimits, 0, 1);
    QTest::newRow("PID command") << RecordRow::pidCommand(4, 1, -0.01f, -0.001f, 0.0f);
    // A state's value may be negative; a command's value is unsigned, up to 0xffffffff above.
    QTest::newRow("negative state")
        << RecordRow::state(5, RecordRow::Register::MotorControl, 3, -2);
    QTest::newRow("firmware, plain") << RecordRow::firmware(6, QStringLiteral("QX44 1.0.7"));
    // A null QString is read back as an empty one, and the two compare equal.
    QTest::newRow("firmware, empty") << RecordRow::firmware(6, QString());
    // Besides the quotes, comma and line ends, the text holds a backslash followed by x41. It has
    // to come back as those four characters and not as the letter A.
    QTest::newRow("firmware, CSV characters")
        << RecordRow::firmware(7, QStringLiteral("QX31 \"beta\", 2,1\nline 2\r\\x41\\"));
    QTest::newRow("firmware, Latin-1 and controls")
        << RecordRow::firmware(8, QString::fromLatin1("caf\xe9 \x01\x1f\x7f\x9c\xa0\xff"));
    // Meta texts may go beyond Latin-1, which firmware texts may not. U+1F916 takes two QChars and
    // four UTF-8 bytes.
    QTest::newRow("meta, any Unicode")
        << RecordRow::meta(QStringLiteral("address"), QStringLiteral("Bühne ✓ \U0001F916, \"x\""));
}

void TestRecordingFormat::rowsReadBack()
{
    QFETCH(RecordRow, row);
    const QByteArray text = line(row);
    // One line, fifteen fields, as UTF-8.
    QCOMPARE(text.count('\n'), 1);
    // With the count of one above, this shows that a line feed inside a text was escaped and did
    // not split the row.
    QVERIFY(text.endsWith('\n'));
    QVERIFY(!text.contains('\r'));
    QCOMPARE(csvFields(text).size(), RecordRow::fieldCount);
    // Bytes that are not UTF-8 would decode to U+FFFD and encode again as something else, so the
    // comparison would fail.
    QVERIFY(QString::fromUtf8(text).toUtf8() == text);

    RecordRow back;
    QString error;
    QVERIFY2(RecordRow::parse(text.chopped(1), &back, &error), qPrintable(error));
    QCOMPARE(int(back.event), int(row.event));
    QCOMPARE(back.text, row.text);
    QCOMPARE(back.name, row.name);
    // Comparing the written lines covers the remaining fields at once, and tells -0 from 0, which
    // a float comparison would not.
    QCOMPARE(line(back), text);
}

void TestRecordingFormat::badRowsRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    // Part of the expected message, not the whole of it: badRowsRefused looks for it anywhere in
    // the text.
    QTest::addColumn<QString>("error");

    QTest::newRow("short row") << QByteArray("A,1,2,0,1,2,3,4,5")
                               << QStringLiteral("expected 15 fields, found 9");
    // Nine values and seven commas after them make sixteen fields, one too many.
    QTest::newRow("long row") << QByteArray("A,1,2,0,1,2,3,4,5,,,,,,,")
                              << QStringLiteral("expected 15 fields, found 16");
    // A line without commas is one empty field, not none.
    QTest::newRow("empty line") << QByteArray() << QStringLiteral("expected 15 fields, found 1");
    QTest::newRow("unknown event")
        << QByteArray("B,1,2,0,1,2,3,4,5,,,,,,") << QStringLiteral("event: \"B\" is not meta, A,");
    QTest::newRow("float not a number")
        << QByteArray("A,1,2,0,1,fast,3,4,5,,,,,,")
        << QStringLiteral("actual_speed_rpm: \"fast\" is not a number");
    // The quotes keep the comma from splitting the field, so the count is still fifteen and the
    // number itself is what gets refused.
    QTest::newRow("float with a decimal comma")
        << QByteArray("A,1,2,0,\"1,5\",2,3,4,5,,,,,,")
        << QStringLiteral("speed_setpoint_rpm: \"1,5\" is not a number");
    QTest::newRow("float empty") << QByteArray("A,1,2,0,1,2,,4,5,,,,,,")
                                 << QStringLiteral("current_a: \"\" is not a number");
    QTest::newRow("whole number with a fraction")
        << QByteArray("A,1,2.5,0,1,2,3,4,5,,,,,,")
        << QStringLiteral("time_ms: \"2.5\" is not a whole number from 0 to 4294967295");
    // The value would be a whole number, 1000, but whole numbers are taken in plain digits alone.
    QTest::newRow("whole number in exponent form")
        << QByteArray("A,1,1e3,0,1,2,3,4,5,,,,,,")
        << QStringLiteral("time_ms: \"1e3\" is not a whole number from 0 to 4294967295");
    // 2^32, one past the largest 32-bit time. A wrapped reading would give 0.
    QTest::newRow("time beyond 32 bits")
        << QByteArray("A,1,4294967296,0,1,2,3,4,5,,,,,,")
        << QStringLiteral("time_ms: \"4294967296\" is out of range for a whole number from 0 to "
                          "4294967295");
    // Well formed but too small, so the message speaks of the range, unlike the one for 2.5.
    QTest::newRow("negative time")
        << QByteArray("A,1,-5,0,1,2,3,4,5,,,,,,")
        << QStringLiteral("time_ms: \"-5\" is out of range for a whole number from 0 to");
    QTest::newRow("negative rec_ms") << QByteArray("A,-1,2,0,1,2,3,4,5,,,,,,")
                                     << QStringLiteral("rec_ms: \"-1\" is out of range");
    QTest::newRow("rec_ms beyond 64 bits")
        << QByteArray("A,99999999999999999999,2,0,1,2,3,4,5,,,,,,")
        << QStringLiteral("rec_ms: \"99999999999999999999\" is out of range for a whole number "
                          "from 0 to 9223372036854775807");
    QTest::newRow("control value beyond 32 bits")
        << QByteArray("A,1,2,0,1,2,3,-2147483649,5,,,,,,")
        << QStringLiteral("control_value: \"-2147483649\" is out of range");
    QTest::newRow("motor 4") << QByteArray("A,1,2,4,1,2,3,4,5,,,,,,")
                             << QStringLiteral(
                                    "motor: \"4\" is out of range for a motor number from 0 to 3");
    QTest::newRow("motor not a number")
        << QByteArray("A,1,2,one,1,2,3,4,5,,,,,,")
        << QStringLiteral("motor: \"one\" is not a motor number from 0 to 3");
    // PID is a name for commands; a state row may not carry it.
    QTest::newRow("state of PID") << QByteArray("state,1,,0,,,,,,PID,,1,2,3,")
                                  << QStringLiteral("name: \"PID\" is not a register");
    QTest::newRow("ACCEL of 2")
        << QByteArray("command,1,,,,,,,,ACCEL,2,,,,")
        << QStringLiteral("value: \"2\" is out of range for a whole number from 0 to 1");
    // Read as 0 or infinity they would not be the number written.
    QTest::newRow("float underflow")
        << QByteArray("A,1,2,0,1,2,1e-50,4,5,,,,,,")
        << QStringLiteral("current_a: \"1e-50\" is out of range for a 32-bit float");
    QTest::newRow("float overflow")
        << QByteArray("command,1,,0,,,,,,PID,,1e50,2,3,")
        << QStringLiteral("kp: \"1e50\" is out of range for a 32-bit float");
    // The largest float is written 3.4028235e38. One more in the last digit is past the point
    // where rounding still gives that float.
    QTest::newRow("float just past the largest")
        << QByteArray("A,1,2,0,-3.4028236e38,2,3,4,5,,,,,,")
        << QStringLiteral("speed_setpoint_rpm: \"-3.4028236e38\" is out of range");
    // Too small for a double as well, so a reader going through double would get 0 and has to
    // notice that.
    QTest::newRow("float beyond double")
        << QByteArray("A,1,2,0,1,1e-400,3,4,5,,,,,,")
        << QStringLiteral("actual_speed_rpm: \"1e-400\" is out of range");
    // Shown as the file escapes texts: no control character reaches a terminal.
    QTest::newRow("NUL in a number")
        << (QByteArray("A,1,2,0,1,2") + '\0' + "x,3,4,5,,,,,,")
        << QStringLiteral("actual_speed_rpm: \"2\\x00x\" is not a number");
    // The bytes c2 85 are UTF-8 for the control character U+0085 and are shown as \x85. The
    // backslash is doubled so that it cannot be taken for the start of an escape.
    QTest::newRow("controls and a backslash in a name")
        << QByteArray("state,1,,,,,,,,\"\x1b[2J\\\x7f\xc2\x85\",1,,,,")
        << QStringLiteral("name: \"\\x1b[2J\\\\\\x7f\\x85\" is not a register");
    QTest::newRow("line feed in an event") << QByteArray("\"A\nB\",1,2,0,1,2,3,4,5,,,,,,")
                                           << QStringLiteral("event: \"A\\x0aB\" is not meta");
    // Thirty-nine tabs and a character of two UTF-16 halves. The cut leaves that character out
    // whole instead of keeping one half, and the tabs are escaped after the cut, so no \x09 is
    // broken.
    QTest::newRow("long field cut, escapes kept")
        << QByteArray("A,1,2,0,1,2,3,4," + QByteArray(39, '\t') + "\xf0\x9f\xa4\x96,,,,,,")
        << QStringLiteral("position_ticks: \"") + QString(QStringLiteral("\\x09")).repeated(39)
            + QStringLiteral("\"... is not");
    // Fields are counted from 1 in these messages; 15 is the text column.
    QTest::newRow("no closing quote") << QByteArray("firmware,1,,,,,,,,,,,,,\"QX31")
                                      << QStringLiteral("field 15 has no closing quote");
    QTest::newRow("quote inside a field") << QByteArray("firmware,1,,,,,,,,,,,,,QX\"31")
                                          << QStringLiteral("field 15 has a quote inside");
    QTest::newRow("bad escape")
        << QByteArray("firmware,1,,,,,,,,,,,,,\"C:\\fw\"")
        << QStringLiteral("text: bad escape, a backslash before \"fw\" (a backslash is written "
                          "\\\\, a control character \\xNN)");
    QTest::newRow("bad escape of a control character")
        << QByteArray("meta,0,,,,,,,,tool,,,,,\"x\\\x01\\\"")
        << QStringLiteral("text: bad escape, a backslash before \"\\x01\\\\\"");
    // A backslash does not protect a quote: the quote still closes the field, which leaves the
    // backslash as its last character.
    QTest::newRow("backslash at the end")
        << QByteArray("firmware,1,,,,,,,,,,,,,\"QX31\\\"")
        << QStringLiteral("text: bad escape, a backslash at the end");
    // Valid UTF-8 for U+2713, so it gets past the decoding and is refused for lying beyond
    // Latin-1.
    QTest::newRow("firmware text beyond Latin-1")
        << QByteArray("firmware,1,,,,,,,,,,,,,\"QX31 \xe2\x9c\x93\"")
        << QStringLiteral("not U+2713");
    QTest::newRow("firmware text too long")
        << QByteArray("firmware,1,,,,,,,,,,,,,\"" + QByteArray(256, 'x') + "\"")
        << QStringLiteral("at most 255 characters, this one 256");
    // A bare e9 is a letter in Latin-1, but in UTF-8 it opens a sequence of three bytes, and the
    // closing quote cannot continue it.
    QTest::newRow("not UTF-8") << QByteArray("meta,0,,,,,,,,tool,,,,,\"caf\xe9\"")
                               << QStringLiteral("text: not UTF-8 text");
}

void TestRecordingFormat::badRowsRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    RecordRow row;
    QString message;
    QVERIFY(!RecordRow::parse(text, &row, &message));
    QVERIFY2(message.startsWith(error) || message.contains(error), qPrintable(message));
    // Printable as it is: no control character, no half of a surrogate pair.
    for (const QChar c : std::as_const(message))
        QVERIFY2(c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() <= 0x9f),
            qPrintable(message));
    // Half a surrogate pair has no UTF-8 form and would come back as another character.
    QCOMPARE(QString::fromUtf8(message.toUtf8()), message);
}

void TestRecordingFormat::readerNamesTheLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("rowsBefore");

    const QByteArray header = RecordRow::header();
    const QByteArray good = line(RecordRow::messageA(5, 0, {100, 1, 2, 3, 4, 5}))
        + line(RecordRow::state(6, RecordRow::Register::MotorMonitor, 0, 1));
    const qint64 noCap = RecordReader::defaultMaxFileSize;

    QTest::newRow("empty file") << QByteArray() << noCap << QStringLiteral(":1: not a recording")
                                << 0;
    QTest::newRow("bad header") << QByteArray("time,motor,speed\n") + good << noCap
                                << QStringLiteral(":1: not a recording") << 0;
    QTest::newRow("short row") << header + good + "A,7,100,0,1\n"
                               << noCap << QStringLiteral(":4: expected 15 fields, found 5") << 2;
    const QByteArray later = line(RecordRow::messageA(6, 1, {100, 1, 2, 3, 4, 5}))
        + line(RecordRow::command(7, RecordRow::Register::ComCtrl, 0, 3));
    QTest::newRow("non-number") << header + good + later + "A,7,100,0,1,x,3,4,5,,,,,,\n"
                                << noCap
                                << QStringLiteral(":6: actual_speed_rpm: \"x\" is not a number")
                                << 4;
    QTest::newRow("time going back")
        << header + good + line(RecordRow::firmware(4, QString())) << noCap
        << QStringLiteral(":4: rec_ms goes back from 6 to 4") << 2;
    // With the "A," in front the line is two bytes over the limit.
    QTest::newRow("line too long")
        << header + "A," + QByteArray(RecordReader::maxLineLength, '1') + "\n"
        << noCap << QStringLiteral(":2: line longer than 4096 bytes") << 0;
    // The cap is one byte less than the file, and the file is refused before a row is read.
    QTest::newRow("too large") << header + good << qint64(header.size() + good.size() - 1)
                               << QStringLiteral("bytes, larger than the") << 0;
}

void TestRecordingFormat::readerNamesTheLine()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, maxSize);
    QFETCH(QString, error);
    QFETCH(int, rowsBefore);
    const QString path = writeFile(content);
    QVERIFY(!path.isEmpty());

    RecordReader reader(maxSize);
    int rows = 0;
    // A bad header or size shows up in open() and a bad row in next(). Both leave their message in
    // errorString(), so one check below serves the two.
    if (reader.open(path)) {
        RecordRow row;
        while (reader.next(&row))
            ++rows;
    }
    QCOMPARE(rows, rowsBefore);
    QVERIFY2(reader.errorString().startsWith(path), qPrintable(reader.errorString()));
    QVERIFY2(reader.errorString().contains(error), qPrintable(reader.errorString()));
}

void TestRecordingFormat::readerTakesSpreadsheetLineEnds()
{
    // A byte order mark and CR LF line ends, as a spreadsheet saves.
    QByteArray content = "\xef\xbb\xbf" + RecordRow::header()
        + line(RecordRow::messageA(1, 0, {2, 3, 4, 5, 6, 7}));
    // Done on the finished content, so the header and the row both end in CR LF. The CR then
    // stands right after the empty text field and must not become part of it.
    content.replace("\n", "\r\n");
    RecordReader reader;
    QVERIFY2(reader.open(writeFile(content)), qPrintable(reader.errorString()));
    RecordRow row;
    QVERIFY2(reader.next(&row), qPrintable(reader.errorString()));
    QCOMPARE(row.sample.position, 7);
    // next() gives false at the end of the file and on an error alike; the empty errorString()
    // below tells that this was the end.
    QVERIFY(!reader.next(&row));
    QCOMPARE(reader.errorString(), QString());
}

// Needs no QGuiApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestRecordingFormat)
#include "tst_recordingformat.moc"

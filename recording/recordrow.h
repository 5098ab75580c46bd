#ifndef RECORDROW_H
#define RECORDROW_H

#include "boardvalues.h"
#include "motorsample.h"
#include "registercommand.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <charconv>

// One event of a recording as one line of its CSV file (docs/recording.md):
// every line has the same fifteen fields, the first one naming the event.
// Numbers are written in the C locale, floats in the shortest form that reads
// back to the same bits; texts are quoted, with backslash escapes for control
// characters, so that a line never breaks.
class RecordRow
{
public:
    enum class Event : quint8 {
        Meta, // name and text of one fact about the recording
        MessageA, // a motor's sample as the board library delivered it
        Command, // a register command the tool sent
        State, // a register state the board reported
        Firmware, // the board's firmware text
    };
    // The register a command sets or a state reports (states only of the
    // board's reported registers).
    using Register = Board::Register;

    // Why the tool sent a command. The CSV file does not keep it (a row read
    // from one says Unknown); an MCAP recording does.
    using Source = Board::CommandSource;

    static constexpr int fieldCount = 15;

    static RecordRow meta(const QString &name, const QString &text);
    static RecordRow messageA(qint64 recMs, quint32 motor, const Board::MotorSample &sample);
    // A command of a register with a state (for ComCtrl and AccelLimits the
    // motor is not written).
    static RecordRow command(qint64 recMs, Register reg, quint32 motor, quint32 value);
    static RecordRow pidCommand(qint64 recMs, quint32 motor, float kp, float ki, float kd);
    static RecordRow state(qint64 recMs, Register reg, quint32 motor, qint32 value);
    // The text as the board sent it, one character per byte (Latin-1).
    static RecordRow firmware(qint64 recMs, const QString &text);

    // The first line of every recording, with its line end.
    static QByteArray header();
    // Appends the row as one line with its line end.
    void appendTo(QByteArray &out) const;
    // Reads one line without its line end. On failure returns false and sets
    // error to what is wrong (the caller names the line).
    static bool parse(QByteArrayView line, RecordRow *row, QString *error);

    static QByteArray registerName(Register reg);

    // A number as the file writes it: whole numbers in decimal, floats in the
    // shortest form that reads back to the same bits (inf, -inf, nan, -nan
    // for the others), in the C locale.
    template <typename Number> static void appendNumber(QByteArray &out, Number value)
    {
        char buffer[64];
        const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, qsizetype(result.ptr - buffer));
    }

    Event event = Event::Meta;
    qint64 recMs = 0; // ms from the start of the recording to the event
    quint32 motor = 0;
    Board::MotorSample sample; // message A
    Register reg = Register::ComCtrl; // commands and states
    qint64 value = 0; // a command's state (unsigned) or a reported one (signed)
    float kp = 0;
    float ki = 0;
    float kd = 0;
    QString name; // meta
    QString text; // meta, firmware; who sent a command, when not the tool
    Source source = Source::Unknown; // command
};

#endif // RECORDROW_H

#ifndef WIDECSVWRITER_H
#define WIDECSVWRITER_H

#include "boardvalues.h"
#include "recordrow.h"

#include <QByteArray>

#include <array>
#include <map>
#include <optional>

// A recording's message A as a per-motor CSV file (docs/recording.md, "The
// per-motor CSV file"): one line per board time, a column per motor and
// signal, the numbers as the recording writes them, so that a spreadsheet or
// a plotting tool's CSV loader sees each motor's signals as series of their
// own. Samples of the four motors with the same board time share a line.
class WideCsvWriter
{
public:
    // A line this much older on the board's clock than the newest sample is
    // closed; a board time before the last line closed, or further back than
    // this, closes every line and starts over (a board that restarted).
    static constexpr quint32 windowMs = 1000;

    static QByteArray header();
    // Takes a message A row (others are ignored) and appends the lines it
    // closes to out.
    void add(const RecordRow &row, QByteArray &out);
    // Appends every line still open.
    void finish(QByteArray &out);

private:
    struct Line
    {
        qint64 recMs = 0; // of the line's first sample
        std::array<std::optional<Board::MotorSample>, Board::motorCount> motors;
    };
    void flushBefore(qint64 time, QByteArray &out);
    static void append(quint32 time, const Line &line, QByteArray &out);

    std::map<quint32, Line> m_open;
    std::optional<quint32> m_newest;
    std::optional<quint32> m_lastClosed;
};

#endif // WIDECSVWRITER_H

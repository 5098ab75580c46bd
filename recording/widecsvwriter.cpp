/*
 * Gathers the message A samples of all motors into a CSV table with one line per board time and
 * five columns per motor. add() collects samples in open lines, and flushBefore() writes out,
 * oldest first, those that lag the newest time by more than the window. finish() must follow the
 * last row, or the lines still open are lost.
 */
#include "widecsvwriter.h"

#include <charconv>
#include <limits>

namespace {

constexpr const char *signalNames[]
    = {"speed_setpoint_rpm", "actual_speed_rpm", "current_a", "control_value", "position_ticks"};

} // namespace

QByteArray WideCsvWriter::header()
{
    QByteArray out("rec_ms,time_ms");
    for (quint32 motor = 0; motor < Board::motorCount; ++motor) {
        for (const char *name : signalNames) {
            out.append(",motor");
            RecordRow::appendNumber(out, motor);
            out.append('_');
            out.append(name);
        }
    }
    out.append('\n');
    return out;
}

void WideCsvWriter::append(quint32 time, const Line &line, QByteArray &out)
{
    RecordRow::appendNumber(out, line.recMs);
    out.append(',');
    RecordRow::appendNumber(out, time);
    for (const std::optional<Board::MotorSample> &sample : line.motors) {
        if (!sample) {
            // Five empty fields, one per signal name, keep later motors in their columns.
            out.append(",,,,,");
            continue;
        }
        // As RecordRow writes them: the shortest form that reads back.
        out.append(',');
        RecordRow::appendNumber(out, sample->speedSetPoint);
        out.append(',');
        RecordRow::appendNumber(out, sample->actualSpeed);
        out.append(',');
        RecordRow::appendNumber(out, sample->current);
        out.append(',');
        RecordRow::appendNumber(out, sample->controlValue);
        out.append(',');
        RecordRow::appendNumber(out, sample->position);
    }
    out.append('\n');
}

void WideCsvWriter::flushBefore(qint64 time, QByteArray &out)
{
    while (!m_open.empty() && qint64(m_open.begin()->first) < time) {
        append(m_open.begin()->first, m_open.begin()->second, out);
        m_lastClosed = m_open.begin()->first;
        m_open.erase(m_open.begin());
    }
}

void WideCsvWriter::add(const RecordRow &row, QByteArray &out)
{
    if (row.event != RecordRow::Event::MessageA || row.motor >= Board::motorCount)
        return;
    const quint32 time = row.sample.time;
    if ((m_lastClosed && time < *m_lastClosed) || (m_newest && time + windowMs < *m_newest)) {
        finish(out); // the board's clock started over
        m_newest.reset();
        m_lastClosed.reset();
    }
    auto line = m_open.find(time);
    if (line != m_open.end() && line->second.motors[row.motor]) {
        // A second sample of the motor at the same time: a line of its own.
        flushBefore(qint64(time) + 1, out);
        // With a second sample at 500, all lines before 501 close and m_lastClosed becomes 500;
        // the new line at 500 is no restart, since only a smaller time counts as one.
        line = m_open.end();
    }
    if (line == m_open.end())
        line = m_open.emplace(time, Line {row.recMs, {}}).first;
    line->second.motors[row.motor] = row.sample;
    if (!m_newest || time > *m_newest)
        m_newest = time;
    // In signed 64 bits a newest time below the window gives a negative bound, which closes
    // nothing.
    flushBefore(qint64(*m_newest) - windowMs, out);
}

void WideCsvWriter::finish(QByteArray &out)
{
    // The bound lies above every 32-bit time, so no line stays open.
    flushBefore(std::numeric_limits<qint64>::max(), out);
}

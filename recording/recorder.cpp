/*
 * Gathers what the board reports and what is sent to it as timed rows, and passes them in batches
 * to a RecordWriter that writes on its own thread. The add functions append to m_pending, which
 * handOver() passes on when it is large enough, at each timer tick and in stop(). A set m_writer
 * means that a recording runs; it ends in stop() or, on an error, in giveUp(), and both clear up
 * through endRecording(). The last reports are kept in m_reports even with no recording, so that
 * start() can open a file with them.
 */
#include "recorder.h"

#include "filejoblink.h"
#include "mcaprecordencoder.h"
#include "recordwriter.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>

Recorder::Recorder(QObject *parent)
    : QObject(parent)
    , m_flushTimer(new QTimer(this))
{
    m_flushTimer->setInterval(flushIntervalMs);
    connect(m_flushTimer, &QTimer::timeout, this, &Recorder::on_flushTimer_timeout);
}

// Hands over the rows still pending, so it can block for as long as stop() waits.
Recorder::~Recorder()
{
    stop();
}

// Goes by the ending alone: "run.MCAP" is MCAP, and any other name, even one without an ending, is
// CSV.
Recorder::Format Recorder::formatOf(const QString &path)
{
    return path.endsWith(QLatin1String(".mcap"), Qt::CaseInsensitive) ? Format::Mcap : Format::Csv;
}

// Ends a running recording first, with its signals. When the file cannot be opened, *error is set,
// so error must not be null, and no recording runs afterwards.
bool Recorder::start(const QString &path, const Metadata &metadata, QString *error)
{
    stop();
    m_format = formatOf(path);
    // The start in whole ms, as the meta row has it, so that an MCAP file's
    // log times are the CSV file's rec_ms after it.
    const QDateTime started = QDateTime::fromMSecsSinceEpoch(
        m_utcClock ? m_utcClock() : QDateTime::currentMSecsSinceEpoch(), QTimeZone::utc());
    const QString startedText = started.toString(Qt::ISODateWithMs);
    QList<RecordRow> rows {
        RecordRow::meta(QStringLiteral("format"), QStringLiteral("1")),
        RecordRow::meta(QStringLiteral("tool"), metadata.tool),
        RecordRow::meta(QStringLiteral("address"), metadata.address),
        RecordRow::meta(QStringLiteral("firmware"), m_reports.firmware.value_or(QString())),
        RecordRow::meta(QStringLiteral("started"), startedText),
    };
    // Stays empty when the extra metadata has no "robot"; with several, the last one counts.
    QString robot;
    for (const auto &[name, text] : metadata.extra) {
        rows.append(RecordRow::meta(name, text));
        if (name == QLatin1String("robot"))
            robot = text;
    }
    // The board's last reports, in the order a board answers a firmware
    // request, so that a replay shows the panel as it was.
    if (m_reports.firmware)
        rows.append(RecordRow::firmware(0, *m_reports.firmware));
    if (m_reports.comCtrl)
        rows.append(RecordRow::state(0, RecordRow::Register::ComCtrl, 0, *m_reports.comCtrl));
    for (quint32 motor = 0; motor < Board::motorCount; ++motor) {
        if (const auto &state = m_reports.motorControl[motor])
            rows.append(RecordRow::state(0, RecordRow::Register::MotorControl, motor, *state));
    }
    for (quint32 motor = 0; motor < Board::motorCount; ++motor) {
        if (const auto &state = m_reports.monitoring[motor])
            rows.append(RecordRow::state(0, RecordRow::Register::MotorMonitor, motor, *state));
    }
    QByteArray firstRows;
    std::unique_ptr<RecordEncoder> encoder;
    if (m_format == Format::Mcap) {
        // The values go in by position, so their order must match the fields of Info; the compiler
        // would not notice two swapped strings. The start goes from ms to ns: 1700000000000 ms
        // becomes 1700000000000000000 ns.
        McapRecordFormat::Info info {robot, metadata.address, metadata.tool,
            m_reports.firmware.value_or(QString()), startedText,
            quint64(started.toMSecsSinceEpoch()) * 1000000};
        encoder = std::make_unique<McapRecordEncoder>(info);
        // For MCAP these are not yet the file's bytes but rows in the batch form the encoder
        // takes, the same that add() uses.
        for (const RecordRow &row : rows)
            McapRecordEncoder::appendRow(firstRows, row);
    } else {
        firstRows = RecordRow::header();
        for (const RecordRow &row : rows)
            row.appendTo(firstRows);
    }

    QString reason;
    // The opening rows count as written rows, the CSV header does not. The encoder is null for
    // CSV.
    m_writer = RecordWriter::openWithin(
        openWaitMs, path, firstRows, rows.size(), &reason, std::move(encoder));
    if (!m_writer) {
        *error = tr("Cannot record to %1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    // A write error is told as soon as the thread ends, not at the next tick.
    const RecordWriter *writer = m_writer.get();
    // The pointer is captured only to be compared in on_writer_ended(), so that a call about a
    // former writer does not end the present recording.
    m_writerLink = FileJobLink::create(this, [this, writer] { on_writer_ended(writer); });
    m_writer->start(m_writerLink);

    m_path = path;
    m_pending.clear();
    m_pendingRows = 0;
    m_rowsWritten = m_writer->rowsWritten();
    m_clock.start();
    // The base that recMs() subtracts; rows written by start() itself carry time 0.
    m_steadyStart = m_steadyClock ? m_steadyClock() : 0;
    m_flushTimer->start();
    emit recordingChanged(true);
    emit rowsWrittenChanged(m_rowsWritten);
    return true;
}

// Each step can fail, and each failure goes through giveUp(), so a recording ends with either
// saved() or stoppedWithError(), not both.
void Recorder::stop()
{
    if (!m_writer)
        return;
    handOver();
    if (!m_writer)
        return; // the hand-over gave up on the file
    m_writer->finish();
    if (!m_writer->waitFinished(stopWaitMs)) {
        giveUp(tr("the file did not take the last rows within %1 s").arg(stopWaitMs / 1000));
        return;
    }
    QString reason;
    if (m_writer->failed(&reason)) {
        giveUp(reason);
        return;
    }
    m_rowsWritten = m_writer->rowsWritten();
    const QString path = m_path;
    // Before the signals, so that a slot already finds the recording ended and elapsedMs() at 0.
    endRecording();
    emit rowsWrittenChanged(m_rowsWritten);
    emit saved(path, m_rowsWritten);
    emit recordingChanged(false);
}

// Acts on a failure only. A normal end is left to stop(), which waits for it and reports the
// result.
void Recorder::on_writer_ended(const RecordWriter *writer)
{
    QString reason;
    if (m_writer.get() == writer && m_writer->failed(&reason))
        giveUp(reason);
}

void Recorder::endRecording()
{
    // Cuts the way back first, so that the writer's end no longer calls this object.
    if (m_writerLink)
        m_writerLink->detach();
    m_writerLink.reset();
    // The timer's slot uses m_writer without a check, so the timer must not run once the writer is
    // gone.
    m_flushTimer->stop();
    m_writer.reset();
    m_pending.clear();
    m_pendingRows = 0;
}

// Ends a recording that cannot go on. Rows still in m_pending are dropped; the count comes from
// abandon() and has to be fetched before endRecording() releases the writer. Without a writer it
// does nothing, so a second report of the same failure is harmless.
void Recorder::giveUp(const QString &reason)
{
    if (!m_writer)
        return;
    // The writer ends on its own once its write returns, however long that is.
    m_rowsWritten = m_writer->abandon();
    endRecording();
    emit rowsWrittenChanged(m_rowsWritten);
    emit recordingChanged(false);
    emit stoppedWithError(
        tr("Recording to %1 stopped: %2. The %3 rows written before are kept.")
            .arg(QDir::toNativeSeparators(m_path), reason, QLocale().toString(m_rowsWritten)));
}

// An empty function means the built-in clock. Set them before start(): it reads the base of the
// steady clock, and a change during a recording would subtract one clock's base from another's
// time.
void Recorder::setClocks(const Clock &utcMs, const Clock &steadyMs)
{
    m_utcClock = utcMs;
    m_steadyClock = steadyMs;
}

// Whole ms since start(): a steady clock at 5000 then and at 5250 now gives 250.
qint64 Recorder::recMs() const
{
    return m_steadyClock ? m_steadyClock() - m_steadyStart : m_clock.elapsed();
}

qint64 Recorder::elapsedMs() const
{
    return m_writer ? recMs() : 0;
}

// Needs a running recording, which callers check, because handOver() uses m_writer. That call may
// also give up, so m_writer can be null on return.
void Recorder::add(const RecordRow &row)
{
    if (m_format == Format::Mcap)
        McapRecordEncoder::appendRow(m_pending, row);
    else
        row.appendTo(m_pending);
    ++m_pendingRows;
    if (m_pending.size() >= flushBytes)
        handOver();
}

void Recorder::handOver()
{
    // Tests the bytes, not the rows: link health samples alone leave m_pendingRows at 0 and must
    // still go out.
    if (m_pending.isEmpty())
        return;
    // Checked before the batch is added, so the waiting bytes can pass the limit by one batch.
    // This bounds the memory used when the disk is slow.
    if (m_writer->backlog() > maxBacklogBytes) {
        giveUp(
            tr("the file does not keep up (more than %1 MiB waiting)").arg(maxBacklogBytes >> 20));
        return;
    }
    m_writer->write(m_pending, m_pendingRows);
    m_pending = QByteArray();
    m_pendingRows = 0;
}

void Recorder::on_flushTimer_timeout()
{
    QString reason;
    if (m_writer->failed(&reason)) {
        giveUp(reason);
        return;
    }
    const qint64 rows = m_writer->rowsWritten();
    if (rows != m_rowsWritten) {
        m_rowsWritten = rows;
        // A slot may call stop() here. handOver() then finds m_pending empty and returns before it
        // touches m_writer.
        emit rowsWrittenChanged(rows);
    }
    // Last, since it may give up and release the writer.
    handOver();
}

// Each add checks first, so that a tool that does not record pays no more.
void Recorder::addMessageA(quint32 motor, const Board::MotorSample &sample)
{
    if (!m_writer)
        return;
    add(RecordRow::messageA(recMs(), motor, sample));
}

void Recorder::addCommand(const Board::RegisterCommand &command, Board::CommandSource source)
{
    // A Pid command carries three gains, the others a single value. The overloads check for a
    // recording.
    if (command.reg == Board::Register::Pid)
        addPidCommand(command.motor, command.kp, command.ki, command.kd, source);
    else
        addCommand(command.reg, command.motor, command.state, source);
}

void Recorder::addCommandFrom(const QString &sender, const Board::RegisterCommand &command)
{
    if (!m_writer)
        return;
    // As addCommand(), but the row also names the sender, and its source is always Tool.
    RecordRow row = command.reg == Board::Register::Pid
        ? RecordRow::pidCommand(recMs(), command.motor, command.kp, command.ki, command.kd)
        : RecordRow::command(recMs(), command.reg, command.motor, command.state);
    row.source = RecordRow::Source::Tool;
    row.text = sender;
    add(row);
}

void Recorder::addCommand(
    RecordRow::Register reg, quint32 motor, quint32 value, RecordRow::Source source)
{
    if (!m_writer)
        return;
    RecordRow row = RecordRow::command(recMs(), reg, motor, value);
    row.source = source;
    add(row);
}

void Recorder::addPidCommand(
    quint32 motor, float kp, float ki, float kd, RecordRow::Source source)
{
    if (!m_writer)
        return;
    RecordRow row = RecordRow::pidCommand(recMs(), motor, kp, ki, kd);
    row.source = source;
    add(row);
}

void Recorder::addLinkHealth(
    double datagramsPerSecond, double lostShare, qint64 newestAgeMs, bool stale)
{
    if (!m_writer || m_format != Format::Mcap)
        return;
    // Not a row: the rows counted are those the CSV file would have.
    McapRecordEncoder::appendLinkHealth(
        m_pending, {recMs(), datagramsPerSecond, lostShare, newestAgeMs, stale});
}

// The value is remembered before the check for a recording, so that a later start() can write it.
// A motor number out of range is not remembered, which keeps the arrays in bounds, but its row is
// still recorded.
void Recorder::addState(RecordRow::Register reg, quint32 motor, qint32 value)
{
    if (reg == RecordRow::Register::ComCtrl)
        m_reports.comCtrl = value;
    else if (reg == RecordRow::Register::MotorControl && motor < Board::motorCount)
        m_reports.motorControl[motor] = value;
    else if (reg == RecordRow::Register::MotorMonitor && motor < Board::motorCount)
        m_reports.monitoring[motor] = value;
    if (!m_writer)
        return;
    add(RecordRow::state(recMs(), reg, motor, value));
}

void Recorder::addFirmware(const QString &text)
{
    // Kept without a recording too, for the metadata and first rows of the next one.
    m_reports.firmware = text;
    if (!m_writer)
        return;
    add(RecordRow::firmware(recMs(), text));
}

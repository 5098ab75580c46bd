/*
 * Feeds board events to one Recorder and changes the file under it. start() opens the first part
 * through startPart(); afterwards the check timer calls startPart() when a part is too old or too
 * large, and the single-shot retry timer does so after a failure. A part that opened is followed
 * by prune(), which removes old files. The add functions go through counted(), which notes an
 * event as lost while running without an open part.
 */
#include "rotatingrecorder.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

RotatingRecorder::RotatingRecorder(const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_recorder(new Recorder(this))
    , m_checkTimer(new QTimer(this))
    , m_retryTimer(new QTimer(this))
{
    m_checkTimer->setInterval(m_settings.checkIntervalMs);
    connect(m_checkTimer, &QTimer::timeout, this, &RotatingRecorder::check);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(m_settings.retryMs);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        QString error;
        startPart(&error);
    });
    connect(m_recorder, &Recorder::saved, this, &RotatingRecorder::partFinished);
    connect(m_recorder, &Recorder::stoppedWithError, this, [this](const QString &message) {
        m_lastError = message;
        emit failed(message);
        if (m_running)
            m_retryTimer->start();
    });
}

RotatingRecorder::~RotatingRecorder()
{
    stop();
}

QString RotatingRecorder::partName(
    const QString &robot, const QDateTime &startUtc, int part, const QString &suffix)
{
    // The time has a fixed width and the part number is padded to six digits, 42 giving 000042, so
    // the names of one robot sort as text.
    return QStringLiteral("%1-%2-%3.%4")
        .arg(robot, startUtc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")))
        .arg(part, 6, 10, QLatin1Char('0'))
        .arg(suffix);
}

bool RotatingRecorder::start(QString *error)
{
    if (m_running)
        return true;
    // Set before anything can fail: after a false return the object is still running, with the
    // retry timer armed, and counts events as lost.
    m_running = true;
    m_checkTimer->start();
    if (!QDir().mkpath(m_settings.directory)) {
        *error = tr("cannot make the folder %1").arg(m_settings.directory);
        m_lastError = *error;
        m_retryTimer->start();
        return false;
    }
    return startPart(error);
}

void RotatingRecorder::stop()
{
    // Cleared first, so that an error the recorder reports while closing does not arm the retry
    // timer again.
    m_running = false;
    m_checkTimer->stop();
    m_retryTimer->stop();
    m_recorder->stop();
}

bool RotatingRecorder::startPart(QString *error)
{
    // Counts attempts, failed ones too, so a retry gets a new name and the numbers may have gaps.
    ++m_part;
    Recorder::Metadata metadata;
    metadata.tool = m_settings.tool;
    metadata.address = m_settings.address;
    metadata.extra = {{QStringLiteral("robot"), m_settings.robot},
        {QStringLiteral("part"), QString::number(m_part)}};
    const QString path = QDir(m_settings.directory)
                             .filePath(partName(m_settings.robot,
                                 QDateTime::currentDateTimeUtc(), m_part, m_settings.suffix));
    // The part before ends here, with every event up to now; the new one
    // takes the next.
    m_recorder->stop();
    if (!m_recorder->start(path, metadata, error)) {
        // A part that could not even take its first rows is no recording.
        if (QFileInfo(path).size() == 0)
            QFile::remove(path);
        m_lastError = *error;
        emit failed(*error);
        m_retryTimer->start();
        return false;
    }
    m_partClock.start();
    emit partStarted(path);
    prune();
    return true;
}

void RotatingRecorder::check()
{
    // With no part open the retry timer is in charge; a failed start is not repeated at each
    // check.
    if (!m_recorder->isRecording())
        return;
    const bool old = m_partClock.elapsed() >= m_settings.maxPartAgeMs;
    const bool large = QFileInfo(m_recorder->path()).size() >= m_settings.maxPartBytes;
    if (old || large) {
        QString error;
        startPart(&error);
    }
}

void RotatingRecorder::prune()
{
    if (m_settings.maxTotalBytes <= 0)
        return;
    const QDir dir(m_settings.directory);
    // Oldest first: the names sort in time.
    QFileInfoList parts = dir.entryInfoList({m_settings.robot + QStringLiteral("-*.") + m_settings.suffix},
        QDir::Files, QDir::Name);
    qint64 total = 0;
    for (const QFileInfo &part : std::as_const(parts))
        total += part.size();
    const QString current = QFileInfo(m_recorder->path()).absoluteFilePath();
    // The open part counts towards the total but is passed over. With a limit of 100, closed parts
    // of 40, 40 and 40 and an open one of 10 make 130; removing the oldest leaves 90 and ends the
    // loop.
    for (const QFileInfo &part : std::as_const(parts)) {
        if (total <= m_settings.maxTotalBytes)
            break;
        if (part.absoluteFilePath() == current)
            continue;
        total -= part.size();
        QFile::remove(part.absoluteFilePath());
    }
}

bool RotatingRecorder::counted()
{
    if (m_recorder->isRecording())
        return true;
    if (m_running)
        ++m_lost;
    return false;
}

void RotatingRecorder::addMessageA(quint32 motor, const Board::MotorSample &sample)
{
    if (counted())
        m_recorder->addMessageA(motor, sample);
}

void RotatingRecorder::addCommand(
    const Board::RegisterCommand &command, Board::CommandSource source)
{
    // The result is ignored: the command reaches the recorder even with no part open, though it
    // then counts as lost.
    counted();
    m_recorder->addCommand(command, source);
}

void RotatingRecorder::addCommandFrom(const QString &sender, const Board::RegisterCommand &command)
{
    counted();
    m_recorder->addCommandFrom(sender, command);
}

void RotatingRecorder::addState(RecordRow::Register reg, quint32 motor, qint32 value)
{
    // The recorder keeps the board's reports for the next part even while
    // none records.
    counted();
    m_recorder->addState(reg, motor, value);
}

void RotatingRecorder::addFirmware(const QString &text)
{
    counted();
    m_recorder->addFirmware(text);
}

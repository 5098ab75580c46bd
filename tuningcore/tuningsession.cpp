/*
 * Keeps the tuning state of the motors and moves it between the board and tuning files. Samples go
 * into the history and, while new gains await their first step, into that motor's watch; commands
 * and reported states come in through the note methods, which update m_settings and emit the
 * changes. File requests queue in m_files, where a non-null link marks the one job running on a
 * path. Each ends through on_file_done() or on_file_deadline(), which find it again by its number.
 */
#include "tuningsession.h"

#include "robotlink.h"
#include "filejoblink.h"
#include "tuningfilejob.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// One bound is enough for an unsigned number: a -1 converted to uint lands far above motorCount.
bool validMotor(uint motor)
{
    return motor < uint(Board::motorCount);
}

// Beside qx31Address and qx31Reconnect; one key per address, so that each
// robot keeps its own file.
QString applyOnConnectKey(const QString &address)
{
    // Encoded because QSettings takes a slash as a group separator: an address "a/b" becomes
    // "a%2Fb" and stays a single key.
    return QStringLiteral("qx31ApplyOnConnect/")
        + QString::fromLatin1(QUrl::toPercentEncoding(address));
}

} // namespace

TuningSession::TuningSession(RobotLink *board, QObject *parent)
    : QObject(parent)
    , m_board(board)
{
}

// Requests still waiting have no link and are never started. Jobs under way share ownership of
// their job and link, so they need nothing from the session.
TuningSession::~TuningSession()
{
    // The threads run on; their word finds nobody.
    for (PendingFile &file : m_files) {
        if (file.link)
            file.link->detach();
    }
}

void TuningSession::addSample(int motor, const Board::MotorSample &sample)
{
    if (motor < 0 || motor >= Board::motorCount)
        return;
    m_history.add(motor, sample);
    StepWatch &watch = m_watches[size_t(motor)];
    if (!watch.isArmed())
        return;
    // The limit is the one known when the response completes, and empty if none was sent yet. The
    // settings take the figures before the move hands the whole step, curves included, to
    // m_measured; the signal follows once both agree.
    if (std::optional<MeasuredStep> step = watch.add(sample)) {
        step->accelLimit = knownAccelLimit();
        m_settings.setMeasuredStep(uint(motor), step->figures, step->accelLimit);
        m_measured[size_t(motor)] = std::move(step);
        emit gainsChanged(uint(motor));
    }
}

void TuningSession::noteCommand(const Board::RegisterCommand &command)
{
    switch (command.reg) {
    case Board::Register::ComCtrl:
        noteComCtrl(command.state);
        break;
    case Board::Register::MotorControl:
        noteControlMode(command.motor, command.state);
        break;
    case Board::Register::MotorMonitor:
        // A state other than MonitorOn counts as off.
        noteMonitoring(command.motor, command.state == Board::MonitorOn);
        break;
    case Board::Register::Pid:
        noteGains(command.motor, command.kp, command.ki);
        break;
    case Board::Register::AccelLimits:
        noteAccelLimit(command.enabled());
        break;
    }
}

void TuningSession::noteState(Board::Register reg, uint motor, int state)
{
    // The monitoring the board reports changes the box, which sends it: the
    // box's is the command's.
    if (reg == Board::Register::ComCtrl)
        noteComCtrl(uint(state));
    else if (reg == Board::Register::MotorControl)
        noteControlMode(motor, uint(state));
}

// Records nothing itself: m_settings and the watches follow when the command comes back through
// noteCommand(). Without a board the command is dropped, and so is that echo.
void TuningSession::send(const Board::RegisterCommand &command)
{
    if (m_board)
        m_board->send(command);
}

void TuningSession::noteComCtrl(uint state)
{
    m_settings.setComCtrl(state);
}

void TuningSession::noteControlMode(uint motor, uint state)
{
    m_settings.setControlMode(motor, state);
}

// The old value has to be read before setAccelLimit() replaces it. An empty optional differs from
// both true and false, so a first "on" is announced although accelLimit() returns true before and
// after; a second "on" is silent.
void TuningSession::noteAccelLimit(bool enabled)
{
    // The first one sent tells what was not known, even where it is the on the
    // board starts with.
    const bool changed = knownAccelLimit() != enabled;
    m_settings.setAccelLimit(enabled);
    if (changed)
        emit accelLimitChanged(enabled);
}

// Sending the same pair again counts as new gains too: the measured step is discarded and the
// watch waits for another one.
void TuningSession::noteGains(uint motor, float kp, float ki)
{
    if (!validMotor(motor))
        return;
    m_settings.setGains(motor, kp, ki, QDateTime::currentDateTime());
    m_measured[motor].reset();
    m_watches[motor].arm();
    emit gainsChanged(motor);
}

void TuningSession::noteMonitoring(uint motor, bool on)
{
    // Repeats stop here, so monitoringChanged marks real changes only. The flags start as off, and
    // a first "off" emits nothing.
    if (!validMotor(motor) || m_monitoring[motor] == on)
        return;
    m_monitoring[motor] = on;
    emit monitoringChanged(motor, on);
}

bool TuningSession::isMonitoring(uint motor) const
{
    return validMotor(motor) && m_monitoring[motor];
}

bool TuningSession::accelLimit() const
{
    return m_settings.settings().accelLimit.value_or(true);
}

std::optional<bool> TuningSession::knownAccelLimit() const
{
    return m_settings.settings().accelLimit;
}

std::optional<MeasuredStep> TuningSession::measuredStep(uint motor) const
{
    return validMotor(motor) ? m_measured[motor] : std::nullopt;
}

void TuningSession::applyGains(uint motor, const PiGains &gains)
{
    if (validMotor(motor))
        send(Board::RegisterCommand::gains(motor, float(gains.kp), float(gains.ki), 0.0f));
}

int TuningSession::saveFile(const QString &path, const QString &address)
{
    const QString comment = QStringLiteral("saved %1 from the board at %2")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODate), address);
    // The job takes its own copy of the settings now. A save that has to wait for an earlier job
    // still writes the values of the moment it was asked for.
    return startFile(false, TuningFileJob::write(path, m_settings.settings(), comment));
}

int TuningSession::applyFile(const QString &path)
{
    return startFile(true, TuningFileJob::read(path));
}

int TuningSession::startFile(bool applying, const std::shared_ptr<TuningFileJob> &job)
{
    const int request = ++m_lastRequest;
    auto *deadline = new QTimer(this);
    // The wait counts from the request, not from the start of its job. If a save hangs at 0 s and
    // another for the same file is asked for at 2 s, they are given up at 5 s and 7 s.
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, request] { on_file_deadline(request); });
    deadline->start(FileWaitMs);
    // Different spellings must meet in one key: from /tmp, both "b.txt" and "a/../b.txt" give
    // "/tmp/b.txt".
    const QString key = QDir::cleanPath(QFileInfo(job->path()).absoluteFilePath());
    m_files.push_back({request, applying, key, job, nullptr, deadline});
    // Looks at the entries before the new one. A job already given up still counts while its
    // thread runs, since it may still be using the file.
    const bool busy = std::any_of(m_files.cbegin(), std::prev(m_files.cend()),
        [&key](const PendingFile &f) { return f.key == key && f.link; });
    if (!busy)
        startJob(m_files.back());
    return request;
}

int TuningSession::pendingFiles() const
{
    // Requests given up stay in the list until their thread ends, so the list's size would be too
    // high.
    return int(std::count_if(
        m_files.cbegin(), m_files.cend(), [](const PendingFile &f) { return !f.told; }));
}

void TuningSession::startJob(PendingFile &file)
{
    const int request = file.request;
    // The link must be in place before the thread starts, as the thread finishes it. The callback
    // holds the number, not the entry, which may be gone by then.
    file.link = FileJobLink::create(this, [this, request] { on_file_done(request); });
    file.job->start(file.link);
}

void TuningSession::on_file_done(int request)
{
    const auto it = std::find_if(m_files.begin(), m_files.end(),
        [request](const PendingFile &f) { return f.request == request; });
    if (it == m_files.end())
        return;
    // A copy, because the signals below can run code that changes the list; the key is needed even
    // after the entry is erased.
    const PendingFile file = *it;
    if (!file.told) {
        const QString path = file.job->path();
        const QString error = file.job->error();
        // Counts on a failed read leaving a reason: with an empty error, settings() is
        // dereferenced unchecked.
        if (error.isEmpty() && file.applying)
            apply(*file.job->settings(), path);
        // Set before fileFinished, so its listeners already see the new currentFile(). An outcome
        // that comes after the deadline leaves currentFile() alone.
        if (error.isEmpty())
            setCurrentFile(QFileInfo(path).absoluteFilePath());
        finishFile(request, error);
    }
    // Found again: what the outcome set off may have changed the list.
    const auto done = std::find_if(m_files.begin(), m_files.end(),
        [request](const PendingFile &f) { return f.request == request; });
    if (done != m_files.end()) {
        done->deadline->deleteLater();
        m_files.erase(done);
    }
    // The file is free: the next request for it starts.
    for (PendingFile &next : m_files) {
        // The list is in request order, so the first match has waited longest. Starting just that
        // one keeps a single job per file; its own end starts the next.
        if (next.key == file.key) {
            startJob(next);
            break;
        }
    }
}

void TuningSession::on_file_deadline(int request)
{
    const auto it = std::find_if(m_files.begin(), m_files.end(),
        [request](const PendingFile &f) { return f.request == request; });
    if (it == m_files.end() || it->told)
        return;
    const QString path = it->job->path();
    const QString wait = QString::number(FileWaitMs / 1000);
    QString error;
    if (!it->link) {
        // Never started: the job before it on this file has not ended.
        error = QStringLiteral("%1: the file's previous read or write has not ended within %2 s; "
                               "%3")
                    .arg(path, wait,
                        it->applying ? QStringLiteral("nothing was sent")
                                     : QStringLiteral("it was not written"));
        // This runs inside the timer's own timeout signal, so the timer may only be deleted later.
        // The path was copied above because erasing the entry ends the iterator.
        it->deadline->deleteLater();
        m_files.erase(it);
        finishFile(request, error);
        return;
    }
    // Its thread ends whenever the file answers; what it reads then is not
    // sent, and a write whose rename had not begun leaves the old file.
    it->told = true;
    if (it->applying) {
        error = QStringLiteral("%1: no answer within %2 s; nothing was sent").arg(path, wait);
    } else if (it->link->giveUp() == FileJobLink::GivenUp::MayStillLand) {
        error = QStringLiteral("%1: not confirmed within %2 s; it may still be saved")
                    .arg(path, wait);
    } else {
        error = QStringLiteral("%1: not written within %2 s; a file there before is kept as it was")
                    .arg(path, wait);
    }
    if (it->applying)
        it->link->giveUp();
    finishFile(request, error);
}

void TuningSession::finishFile(int request, const QString &error)
{
    emit fileFinished(request, error);
}

void TuningSession::apply(const TuningSettings &file, const QString &path)
{
    if (file.comCtrl)
        send(Board::RegisterCommand::comCtrl(*file.comCtrl));
    if (file.accelLimit)
        send(Board::RegisterCommand::accelLimits(*file.accelLimit));
    for (uint motor = 0; motor < uint(Board::motorCount); ++motor) {
        const TuningSettings::Motor &m = file.motors[motor];
        if (m.controlMode)
            send(Board::RegisterCommand::controlMode(motor, *m.controlMode));
        if (m.gains)
            send(Board::RegisterCommand::gains(motor, m.gains->kp, m.gains->ki, 0.0f));
    }
    // Comes after the sends, so that gains noted while sending do not replace the file as their
    // origin. The signals wait for it in a loop of their own, letting listeners read the loaded
    // state.
    m_settings.setLoaded(file, QFileInfo(path).absoluteFilePath());
    for (uint motor = 0; motor < uint(Board::motorCount); ++motor) {
        if (file.motors[motor].gains)
            emit gainsChanged(motor);
    }
}

void TuningSession::setCurrentFile(const QString &path)
{
    if (m_currentFile == path)
        return;
    m_currentFile = path;
    emit currentFileChanged(path);
}

QString TuningSession::applyOnConnectFile(const QSettings &settings, const QString &address)
{
    return settings.value(applyOnConnectKey(address)).toString();
}

// An empty path removes the key, which applyOnConnectFile() then reads as an empty string, the
// same as never set. This writes to the application's default QSettings, so the reader has to be
// given that same store.
void TuningSession::setApplyOnConnectFile(const QString &address, const QString &path)
{
    QSettings settings;
    if (path.isEmpty())
        settings.remove(applyOnConnectKey(address));
    else
        settings.setValue(applyOnConnectKey(address), path);
}

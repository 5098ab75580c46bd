#include "motorhealth.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QThread>

MotorHealth::MotorHealth(qint64 windowMs, QObject *parent)
    : QObject(parent)
    , m_windowMs(windowMs)
{
}

MotorHealth::~MotorHealth()
{
    if (!m_thread)
        return;
    // The identification ends by itself in well under a second; a machine so
    // busy that it has not is not waited for longer: the thread is left to
    // end and delete itself (its results find nobody, through the QPointer).
    if (m_thread->wait(QDeadlineTimer(stopWaitMs))) {
        delete m_thread;
        return;
    }
    m_thread->disconnect(this);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    if (m_thread->isFinished()) // it ended just now
        m_thread->deleteLater();
}

void MotorHealth::add(int motor, const Board::MotorSample &sample)
{
    if (motor < 0 || motor >= Board::motorCount)
        return;
    std::deque<Board::MotorSample> &samples = m_samples[motor];
    // A board clock that goes back is a restarted board: its samples start
    // a sequence of their own, which no window spans.
    if (!samples.empty() && std::int32_t(sample.time - samples.back().time) < 0)
        samples.clear();
    samples.push_back(sample);
    // The board's time in ms: what is older than the windows tried goes, and
    // at most one sample per ms is kept whatever the clock says.
    const std::uint32_t span = std::uint32_t(m_windowMs * windowsTried);
    while (samples.size() > 1
        && (std::uint32_t(samples.back().time - samples.front().time) > span
            || samples.size() > span + 1))
        samples.pop_front();
}

bool MotorHealth::run()
{
    if (m_thread)
        return false;
    std::array<std::deque<Board::MotorSample>, Board::motorCount> copies = m_samples;
    const qint64 windowMs = m_windowMs;
    QPointer<MotorHealth> self(this);
    m_thread = QThread::create([copies = std::move(copies), windowMs, self] {
        for (int motor = 0; motor < Board::motorCount; ++motor) {
            if (copies[motor].empty())
                continue;
            const Result result = identify(motor, copies[motor], windowMs);
            QMetaObject::invokeMethod(
                self, [self, result] {
                    if (self)
                        emit self->identified(result);
                },
                Qt::QueuedConnection);
        }
    });
    connect(m_thread, &QThread::finished, this, [this] {
        m_thread->deleteLater();
        m_thread = nullptr;
    });
    m_thread->start(QThread::LowPriority);
    return true;
}

MotorHealth::Result MotorHealth::identify(int motor,
    const std::deque<Board::MotorSample> &samples, qint64 windowMs)
{
    Result result;
    result.motor = motor;
    // Windows back from the newest sample, each windowMs of the board's time.
    auto end = samples.end();
    for (int w = 0; w < windowsTried && end != samples.begin(); ++w) {
        const std::uint32_t last = std::prev(end)->time;
        auto begin = end;
        while (begin != samples.begin()
            && std::uint32_t(last - std::prev(begin)->time) < std::uint32_t(windowMs))
            --begin;
        const QList<Board::MotorSample> window(begin, end);
        QString refusal;
        std::optional<Identification> identification = MotorIdentifier::identify(window, &refusal);
        if (identification) {
            result.identification = identification;
            result.samples = int(window.size());
            result.refusal.clear();
            return result;
        }
        if (w == 0) {
            result.refusal = refusal;
            result.samples = int(window.size());
        }
        end = begin;
    }
    return result;
}

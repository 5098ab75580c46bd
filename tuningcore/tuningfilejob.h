#ifndef TUNINGFILEJOB_H
#define TUNINGFILEJOB_H

#include "tuningfile.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// One tuning file read or written on a thread of its own, so that a disk or a
// share that hangs never holds the GUI thread: the thread and the caller share
// the job, and the caller looks whether it has finished. A caller that stops
// looking leaves the thread to end on its own.
class TuningFileJob : public std::enable_shared_from_this<TuningFileJob>
{
public:
    static std::shared_ptr<TuningFileJob> read(const QString &path);
    static std::shared_ptr<TuningFileJob> write(
        const QString &path, const TuningSettings &settings, const QString &comment);

    TuningFileJob(const TuningFileJob &) = delete;
    TuningFileJob &operator=(const TuningFileJob &) = delete;

    QString path() const { return m_path; }
    bool isFinished() const;
    // Once finished: what was read (a read that succeeded), and the reason of
    // a failure, empty on success.
    std::optional<TuningSettings> settings() const;
    QString error() const;

private:
    TuningFileJob() = default;
    void start();
    void run();

    QString m_path;
    bool m_writing = false;
    TuningSettings m_written;
    QString m_comment;

    mutable std::mutex m_mutex;
    bool m_finished = false;
    std::optional<TuningSettings> m_read;
    QString m_error;
};

#endif // TUNINGFILEJOB_H

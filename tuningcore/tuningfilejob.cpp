/*
 * Runs one tuning file read or write on a detached thread and keeps its outcome under a mutex. The
 * factories fill in the request before start() launches run(), which reads those fields without
 * the lock, so they must not change afterwards. run() stores the result and the reason first and
 * only then finishes the link.
 */
#include "tuningfilejob.h"

#include "filejoblink.h"

#include <thread>

std::shared_ptr<TuningFileJob> TuningFileJob::read(const QString &path)
{
    std::shared_ptr<TuningFileJob> job(new TuningFileJob);
    job->m_path = path;
    return job;
}

std::shared_ptr<TuningFileJob> TuningFileJob::write(
    const QString &path, const TuningSettings &settings, const QString &comment)
{
    std::shared_ptr<TuningFileJob> job(new TuningFileJob);
    job->m_path = path;
    job->m_writing = true;
    job->m_written = settings;
    job->m_comment = comment;
    return job;
}

void TuningFileJob::start(const std::shared_ptr<FileJobLink> &link)
{
    // The thread keeps the job and the link while it runs; the caller may go first.
    std::thread([self = shared_from_this(), link] { self->run(link); }).detach();
}

void TuningFileJob::run(const std::shared_ptr<FileJobLink> &link)
{
    QString error;
    std::optional<TuningSettings> read;
    if (m_writing)
        TuningFile::write(
            m_path, m_written, m_comment, &error, [&link] { return link->beginCommit(); });
    else
        read = TuningFile::read(m_path, &error);
    {
        const std::lock_guard lock(m_mutex);
        m_read = std::move(read);
        m_error = error;
    }
    // Comes last, with the lock already released: whoever this wakes may call settings() and
    // error() at once.
    link->finish();
}

std::optional<TuningSettings> TuningFileJob::settings() const
{
    const std::lock_guard lock(m_mutex);
    return m_read;
}

QString TuningFileJob::error() const
{
    const std::lock_guard lock(m_mutex);
    return m_error;
}

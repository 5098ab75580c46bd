#ifndef TUNINGFILEJOB_H
#define TUNINGFILEJOB_H

#include "tuningfile.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class FileJobLink;

// One tuning file read or written on a thread of its own, so that a disk or a
// share that hangs never holds the GUI thread: the thread says through its
// FileJobLink when it is done, and a write given up before its rename leaves
// the old file as it was. A caller that stops listening leaves the thread to
// end on its own.
class TuningFileJob : public std::enable_shared_from_this<TuningFileJob>
{
public:
    static std::shared_ptr<TuningFileJob> read(const QString &path);
    static std::shared_ptr<TuningFileJob> write(
        const QString &path, const TuningSettings &settings, const QString &comment);

    TuningFileJob(const TuningFileJob &) = delete;
    TuningFileJob &operator=(const TuningFileJob &) = delete;

    // Starts the thread, which finishes `link` when it is done.
    void start(const std::shared_ptr<FileJobLink> &link);

    QString path() const { return m_path; }
    bool isWriting() const { return m_writing; }
    // Once finished: what was read (a read that succeeded), and the reason of
    // a failure, empty on success.
    std::optional<TuningSettings> settings() const;
    QString error() const;

private:
    TuningFileJob() = default;
    void run(const std::shared_ptr<FileJobLink> &link);

    QString m_path;
    bool m_writing = false;
    TuningSettings m_written;
    QString m_comment;

    mutable std::mutex m_mutex;
    std::optional<TuningSettings> m_read;
    QString m_error;
};

#endif // TUNINGFILEJOB_H

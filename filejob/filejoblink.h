#ifndef FILEJOBLINK_H
#define FILEJOBLINK_H

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

// Where a file job's thread and the caller's thread meet, for work on a file
// that may hang (a disk, a share, a pipe). The thread says when it is done,
// which reaches the caller's thread as a queued call, never through a poll;
// the caller gives the job up after its bound, and from then on the thread
// commits nothing more: beginCommit() says whether it still may, right
// before the one step that makes its work visible (a rename over the old
// file). A job that began committing before it was given up may still land.
//
// Shared by the thread and the caller; either may go first.
class FileJobLink
{
public:
    // `done` runs on receiver's thread once the thread is done (a job given
    // up too, whenever its thread returns), unless detach() was called
    // before; the receiver calls detach() before it goes.
    static std::shared_ptr<FileJobLink> create(QObject *receiver, std::function<void()> done);

    FileJobLink(const FileJobLink &) = delete;
    FileJobLink &operator=(const FileJobLink &) = delete;

    // The thread's side.
    // False once the job was given up: the thread then leaves things as they were.
    bool beginCommit();
    // The work has ended (also a job given up whose thread returns at last).
    void finish();

    // The caller's side.
    enum class GivenUp {
        NothingLands, // it will commit nothing
        MayStillLand, // its commit had begun and may still complete
        AlreadyDone,
    };
    GivenUp giveUp();
    bool isGivenUp() const;
    bool isFinished() const;
    // No more calls of `done`; for a receiver that is going away.
    void detach();

private:
    FileJobLink() = default;

    enum class State { Running, Committing, GivenUp, GivenUpCommitting, Finished };

    mutable std::mutex m_mutex;
    State m_state = State::Running;
    bool m_finished = false;
    QPointer<QObject> m_receiver;
    std::function<void()> m_done;
};

#endif // FILEJOBLINK_H

/*
 * Settles the race between a worker and its caller under one mutex: whichever of beginCommit() and
 * giveUp() locks first decides whether the work may still land. The end of the thread is kept in a
 * flag apart from the state, because a job given up also finishes later.
 */
#include "filejoblink.h"

std::shared_ptr<FileJobLink> FileJobLink::create(QObject *receiver, std::function<void()> done)
{
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<FileJobLink> link(new FileJobLink);
    link->m_receiver = receiver;
    link->m_done = std::move(done);
    return link;
}

bool FileJobLink::beginCommit()
{
    const std::lock_guard lock(m_mutex);
    if (m_state != State::Running)
        return false;
    m_state = State::Committing;
    return true;
}

void FileJobLink::finish()
{
    const std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    // A job given up keeps its state, so isGivenUp() stays true after its thread has ended.
    if (m_state == State::Running || m_state == State::Committing)
        m_state = State::Finished;
    // Under the lock: detach(), which the receiver calls before it goes,
    // cannot come between the look and the post.
    if (m_receiver && m_done)
        QMetaObject::invokeMethod(m_receiver.data(), std::move(m_done), Qt::QueuedConnection);
    m_done = nullptr;
}

FileJobLink::GivenUp FileJobLink::giveUp()
{
    const std::lock_guard lock(m_mutex);
    switch (m_state) {
    case State::Running:
        m_state = State::GivenUp;
        return GivenUp::NothingLands;
    case State::Committing:
        m_state = State::GivenUpCommitting;
        return GivenUp::MayStillLand;
    case State::GivenUp:
        return GivenUp::NothingLands;
    case State::GivenUpCommitting:
        return GivenUp::MayStillLand;
    case State::Finished:
        break;
    }
    return GivenUp::AlreadyDone;
}

bool FileJobLink::isGivenUp() const
{
    const std::lock_guard lock(m_mutex);
    return m_state == State::GivenUp || m_state == State::GivenUpCommitting;
}

bool FileJobLink::isFinished() const
{
    const std::lock_guard lock(m_mutex);
    return m_finished;
}

void FileJobLink::detach()
{
    const std::lock_guard lock(m_mutex);
    // Only the callback goes; state and flag live on, so isFinished() still tells when the thread
    // returns.
    m_receiver.clear();
    m_done = nullptr;
}

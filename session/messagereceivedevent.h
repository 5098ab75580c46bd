#ifndef MESSAGERECEIVEDEVENT_H
#define MESSAGERECEIVEDEVENT_H

#include <QEvent>
#include <QList>

class QObject;

// Carries announcements of the board library to the GUI thread: the first in
// `kind` and `index`, any that followed it before delivery after it.
class MessageReceivedEvent : public QEvent
{
public:
    static constexpr QEvent::Type eventType = QEvent::User;

    struct Announcement
    {
        int kind;
        int index;
    };

    MessageReceivedEvent(int kind, int index);
    ~MessageReceivedEvent() override;

    // Posts one announcement to the receiver at normal priority. Safe from any
    // thread: it only allocates the event and hands it to Qt's event queue.
    static void post(QObject *receiver, int kind, int index);

    // Adds an announcement after the ones carried. Only on the receiver's
    // thread, while the event waits in its queue: nothing else reads it then.
    void append(int kind, int index);
    // Has *slot point to this event until it is deleted, after delivery or
    // when removed from the queue unseen: a holder never keeps a dangling one.
    // A null slot ends the tracking (the holder goes first).
    void trackIn(MessageReceivedEvent **slot);
    qsizetype count() const { return 1 + later.size(); }
    Announcement at(qsizetype i) const
    {
        return i == 0 ? Announcement {kind, index} : later[i - 1];
    }

    int kind;
    int index;

private:
    QList<Announcement> later;
    MessageReceivedEvent **tracker = nullptr;
};

#endif // MESSAGERECEIVEDEVENT_H

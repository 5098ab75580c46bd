#ifndef MESSAGERECEIVEDEVENT_H
#define MESSAGERECEIVEDEVENT_H

#include <QEvent>

class QObject;

// Carries one announcement of the board library to the GUI thread.
class MessageReceivedEvent : public QEvent
{
public:
    static constexpr QEvent::Type eventType = QEvent::User;

    MessageReceivedEvent(int kind, int index);

    // Posts one announcement to the receiver at normal priority. Safe from any
    // thread: it only allocates the event and hands it to Qt's event queue.
    static void post(QObject *receiver, int kind, int index);

    int kind;
    int index;
};

#endif // MESSAGERECEIVEDEVENT_H

#ifndef MESSAGERECEIVEDEVENT_H
#define MESSAGERECEIVEDEVENT_H

#include <QEvent>

// Carries one announcement of the board library to the GUI thread.
class MessageReceivedEvent : public QEvent
{
public:
    static constexpr QEvent::Type eventType = QEvent::User;

    MessageReceivedEvent(int kind, int index);

    int kind;
    int index;
};

// The board library's callback: may run on any thread, so it only posts.
void messageReceivedCallback(int kind, int index);

#endif // MESSAGERECEIVEDEVENT_H

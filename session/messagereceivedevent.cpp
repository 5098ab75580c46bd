/*
 * Carries announcements through Qt's event queue and clears the holder's pointer when the event is
 * destroyed, so that a non-null pointer means the event still exists.
 */
#include "messagereceivedevent.h"

#include <QCoreApplication>

MessageReceivedEvent::MessageReceivedEvent(int kind, int index)
    : QEvent(eventType)
    , kind(kind)
    , index(index)
{
}

MessageReceivedEvent::~MessageReceivedEvent()
{
    // A slot that by now points to another event is left alone.
    if (tracker && *tracker == this)
        *tracker = nullptr;
}

void MessageReceivedEvent::post(QObject *receiver, int kind, int index)
{
    QCoreApplication::postEvent(
        receiver, new MessageReceivedEvent(kind, index), Qt::NormalEventPriority);
}

void MessageReceivedEvent::append(int kind, int index)
{
    later.append({kind, index});
}

void MessageReceivedEvent::trackIn(MessageReceivedEvent **slot)
{
    tracker = slot;
    if (slot)
        *slot = this;
}

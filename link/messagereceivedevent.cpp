/*
 * Packs a kind and an index into a heap-allocated event, which Qt's queue owns once post() hands
 * it over.
 */
#include "messagereceivedevent.h"

#include <QCoreApplication>

MessageReceivedEvent::MessageReceivedEvent(int kind, int index)
    : QEvent(eventType)
    , kind(kind)
    , index(index)
{
}

void MessageReceivedEvent::post(QObject *receiver, int kind, int index)
{
    QCoreApplication::postEvent(
        receiver, new MessageReceivedEvent(kind, index), Qt::NormalEventPriority);
}

#include "messagereceivedevent.h"

#include "mainwindow.h"

#include <QCoreApplication>

MessageReceivedEvent::MessageReceivedEvent(int kind, int index)
    : QEvent(eventType), kind(kind), index(index)
{
}

void messageReceivedCallback(int kind, int index)
{
    QCoreApplication::postEvent(mainWindowInstance, new MessageReceivedEvent(kind, index),
                                Qt::NormalEventPriority);
}

#ifndef LIBRARYCLIENT_H
#define LIBRARYCLIENT_H

#include "boardvalues.h"
#include "freeport.h"
#include "qx31com.h"

#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <functional>
#include <utility>

// The board library as a test drives it against a board on loopback: bound to
// a free port, its announcements recorded in order, serviced as the tool's
// update timer services it.
namespace LibraryClient {

using Announcement = std::pair<int, int>;

inline QList<Announcement> &announcements()
{
    static QList<Announcement> list;
    return list;
}

inline void recordAnnouncement(int kind, int index)
{
    // From the intake thread, no message.
    if (kind == Board::MessagesWaiting)
        return;
    announcements().append({kind, index});
}

// The port connectTo() bound.
inline quint16 &boundPort()
{
    static quint16 port = 0;
    return port;
}

// Forgets what was announced, binds a free port and talks to the board on
// 127.0.0.1:boardPort.
inline bool connectTo(quint16 boardPort)
{
    announcements().clear();
    qx31com_setMessageReceivedCallback(recordAnnouncement);
    boundPort() = freePort();
    if (qx31com_bind(boundPort()) != 1)
        return false;
    qx31com_setAddress("127.0.0.1", boardPort);
    return true;
}

// Updates the library every 5 ms until done() holds; false after timeoutMs.
inline bool serviceUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        qx31com_update();
        QThread::msleep(5);
    }
    return true;
}

} // namespace LibraryClient

#endif // LIBRARYCLIENT_H

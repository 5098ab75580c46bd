#ifndef BOARDSESSION_H
#define BOARDSESSION_H

#include "boardvalues.h"
#include "monitoringresend.h"
#include "motorsample.h"
#include "reconnectstate.h"
#include "registercommand.h"
#include "robotlink.h"

#include <QString>
#include <array>

class LinkHealth;
class MessageReceivedEvent;
class QSettings;

// The one door to the board: every command leaves through send() and every
// message the board library announces comes in through take(), and each is
// told to the listeners once, by a signal. No widget: a window, a program
// without one or a test drives it alike. It keeps the link's health and the
// rule by which a silent board is asked again, and sends the monitoring the
// user had on again once a connection begins.
//
// The board library has one callback for the process. The session installs
// the one it is given when it opens; that callback hands each announcement to
// announce(), which posts it as a MessageReceivedEvent to the receiver (on
// the receiver's own thread, inside update(), the announcements of one update
// share one event). The receiver hands each event it gets to take().
class BoardSession : public RobotLink
{
    Q_OBJECT

public:
    // The board library's callback type (qx31com.h, which only the session
    // includes).
    using MessageCallback = void (*)(int kind, int index);

    // Without a receiver the session receives its events itself.
    BoardSession(MessageCallback callback, QObject *receiver, QObject *parent);
    ~BoardSession() override;

    // Installs the callback, binds the tool's port, sets the board's address
    // and asks for its firmware. A port that cannot be bound is told by
    // bindFailed() before the address is set; the session goes on all the
    // same. Meant on a closed session.
    void open(const QString &address);
    // Closes the library and forgets the link's state. Harmless when closed.
    void close();
    bool isOpen() const { return m_reconnect.isOpen(); }

    // Services the library: announces what it queued since. Returns whether
    // anything was announced; after an update that announced nothing the
    // library says once by messagesWaiting() that messages wait.
    bool update();
    // A look at the link, four times a second in the tool: the library's
    // counters for the health, and a silent board asked again when the user
    // wants it.
    void checkHealth();

    // The one way out: sends the command whatever the link's state (a closed
    // library ignores it) and tells commandSent.
    void send(const Board::RegisterCommand &command) override;

    // The one way in: takes the announced message out of the library and
    // tells the listeners.
    void take(int kind, int index);
    // Every announcement the event carries, in order.
    void take(const MessageReceivedEvent &event);

    // From the library's callback, on any thread.
    void announce(int kind, int index);

    LinkHealth *health() const { return m_health; }

signals:
    void bindFailed();
    // The library has messages after an update that announced none.
    void messagesWaiting();

protected:
    void customEvent(QEvent *event) override;

private:
    void sendFrom(const Board::RegisterCommand &command, Board::CommandSource source);
    void reportState(Board::Register reg, int index, bool taken, int state);
    void reconnectIfSilent();

    MessageCallback m_callback;
    // Where the library's announcements are posted; read on any thread,
    // set once.
    QObject *const m_receiver;
    LinkHealth *m_health;
    // Kept open for the look at the reconnect setting, four times a second
    // while the board is silent.
    QSettings *m_settings;
    // Whether the board is silent and which firmware answer begins a
    // connection.
    ReconnectState m_reconnect;
    // The library's count of restarted numberings, as last read.
    unsigned long long m_restartsSeen = 0;
    // When the board answers a firmware request that begins a connection, it
    // reports its monitoring states; each motor the user had switched on
    // (as the health knows) and that reads off is switched on again once.
    MonitoringResend m_monitorResend;
    // The motors whose monitoring was sent while a report was shown.
    std::array<bool, Board::motorCount> m_monitorSent {};
    // The event posted for the current update's announcements, until it is
    // delivered (the event queue owns it).
    MessageReceivedEvent *m_openBatch = nullptr;
    // Whether the running update announced anything.
    bool m_announcedInUpdate = false;
};

#endif // BOARDSESSION_H

#ifndef BOARDLINK_H
#define BOARDLINK_H

#include "boardvalues.h"
#include "protocol.h"
#include "qx31com.h"
#include "ringqueue.h"
#include "udpsocket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

// The state behind the library's C functions: the socket, the board's address,
// one bounded queue per message kind (per motor for kinds 1 to 3), the
// announcements still to be made and the counters.
//
// From bind() to close() a thread of its own (intake()) waits at the socket
// and takes in every datagram at once: source check, decoding, queueing. So a
// caller that services the link late loses nothing while the queues have room.
// update() makes the announcements, oldest first, on the caller's thread:
// callers need not be thread-safe. The intake thread calls the callback only
// to say that messages wait after an update that found none (kind
// Board::MessagesWaiting), outside both locks.
//
// Two locks, always taken in this order and never the other way round:
// m_mutex (recursive) for the calls that open, close, send or announce, held
// during the callbacks, so that a callback may call back into the library on
// its own thread and close() from another thread waits until the running
// callback has returned; m_queueMutex for the queues, the announcements, the
// address filter and the counters, held only for a few steps that never wait.
// The intake thread takes m_queueMutex alone, so close() can join it even from
// inside a callback.
class BoardLink
{
public:
    // Bounds, also given in docs/protocol.md.
    static constexpr std::size_t MessageACapacity = 4096; // per motor
    static constexpr std::size_t StateCapacity = 64; // kinds 0 to 2, per motor for 1 and 2
    static constexpr std::size_t FirmwareVersionCapacity = 16;
    // One for every message the queues hold: in the tool, which takes only
    // what was announced, a message finds its queue full first.
    static constexpr std::size_t AnnouncementCapacity = MessageACapacity * Board::motorCount
        + StateCapacity * (1 + 2 * Board::motorCount) + FirmwareVersionCapacity;
    // Announcements per update(): the work handed to the caller's thread per
    // call stays bounded; at the tool's 10 ms about 100,000 messages/s.
    static constexpr int MaxAnnouncementsPerUpdate = 1024;
    static constexpr int ReceiveBufferSize = 4 * 1024 * 1024;
    // The intake thread's longest sleep, should the wake-up fail to open.
    static constexpr int IntakeWaitMs = 500;
    // While datagrams come closer than the longest rest, the intake thread
    // reads all that wait, then rests before it reads again: one wake-up for
    // several datagrams. A rest lasts from the shortest to the longest, as
    // long as the rate last seen takes to fill a quarter of the receive
    // buffer (reckoned at IntakeDatagramBytes a datagram; the kernel counts a
    // small one at 1 to 4 kB), so that a rest never lets the buffer overflow.
    static constexpr int IntakeRestUs = 1000;
    static constexpr int IntakeLongestRestUs = 5000;
    static constexpr int IntakeDatagramBytes = 2048;
    static constexpr int IntakeBatch = 32; // datagrams per read

    BoardLink();
    ~BoardLink();
    BoardLink(const BoardLink &) = delete;
    BoardLink &operator=(const BoardLink &) = delete;

    static BoardLink &instance();

    void setCallback(qx31com_MessageReceivedCallback callback);
    bool bind(int port);
    void setAddress(const char *address, int port);
    void close();
    void update();
    void send(const qx31proto::Command &command);

    // The receive path from the source check on, without a socket: what the
    // intake thread does with each datagram.
    void receiveDatagram(
        const void *data, std::size_t size, std::uint32_t fromAddress, std::uint16_t fromPort);

    bool takeFirmwareVersion(char *buffer, int size);
    bool takeMessageA(int motor, qx31proto::MessageA &message);
    bool takeComCtrlState(int &state);
    bool takeMotorCtrlState(int motor, int &state);
    bool takeMotorMonitorState(int motor, int &state);

    qx31com_Counters counters() const;

private:
    using FirmwareText = std::array<char, Board::maxFirmwareTextLength + 1>;
    struct Announcement
    {
        std::uint8_t kind = 0;
        std::uint8_t index = 0;
    };

    void intake();
    // Calls the callback with Board::MessagesWaiting when that is due.
    void wakeIfDue();
    void stopIntake();
    bool enqueue(const qx31proto::BoardMessage &message);
    void countSequence(std::uint32_t sequence);
    void clearQueues();

    mutable std::recursive_mutex m_mutex;
    // Raised by close() before it waits for the lock, so that a running update
    // stops announcing at once.
    std::atomic<unsigned> m_closeGeneration {0};

    // Open, and the thread running, from a successful bind() to close();
    // changed only under m_mutex while no intake thread runs. The intake thread
    // reads m_socket, others send through it at the same time.
    UdpSocket m_socket;
    // Signalled by close(): the intake thread stops waiting at the socket.
    WakeUp m_wakeUp;
    std::thread m_intake;
    std::atomic<bool> m_stopIntake {false};

    // Set under m_mutex; atomic, as the intake thread reads it for
    // Board::MessagesWaiting without that lock.
    std::atomic<qx31com_MessageReceivedCallback> m_callback {nullptr};
    std::uint32_t m_sendSequence = 0;

    // Whether the intake thread's Board::MessagesWaiting call is due: set,
    // under m_queueMutex, by the first message queued after an update that
    // found nothing to announce.
    std::atomic<bool> m_wakeDue {false};

    // Everything below under m_queueMutex.
    bool m_updateFoundNothing = true;
    mutable std::mutex m_queueMutex;
    std::optional<std::uint32_t> m_boardAddress;
    std::uint16_t m_boardPort = 0;
    std::optional<std::uint32_t> m_expectedSequence;

    RingQueue<int> m_comCtrl;
    std::array<RingQueue<int>, Board::motorCount> m_motorCtrl;
    std::array<RingQueue<int>, Board::motorCount> m_motorMonitor;
    std::array<RingQueue<qx31proto::MessageA>, Board::motorCount> m_messageA;
    RingQueue<FirmwareText> m_firmwareVersion;
    // One per queued message not yet announced, in the order they came.
    RingQueue<Announcement> m_announcements;

    qx31com_Counters m_counters {};
};

#endif // BOARDLINK_H

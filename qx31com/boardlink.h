#ifndef BOARDLINK_H
#define BOARDLINK_H

#include "protocol.h"
#include "qx31com.h"
#include "ringqueue.h"
#include "udpsocket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

// The state behind the library's C functions: the socket, the board's address,
// one bounded queue per message kind (per motor for kinds 1 to 3) and the
// counters. Datagrams are read inside update() on the caller's thread, and the
// callback runs there too, after its message was queued.
//
// Every function takes one recursive lock, held during the callbacks as well:
// a callback may call back into the library on its own thread, and close() from
// another thread waits until the running callback has returned.
class BoardLink
{
public:
    // Bounds, also given in docs/protocol.md.
    static constexpr std::size_t MessageACapacity = 4096; // per motor
    static constexpr std::size_t StateCapacity = 64; // kinds 0 to 2, per motor for 1 and 2
    static constexpr std::size_t FirmwareVersionCapacity = 16;
    static constexpr int MaxDatagramsPerUpdate = 1024;
    static constexpr int ReceiveBufferSize = 4 * 1024 * 1024;

    BoardLink();
    BoardLink(const BoardLink &) = delete;
    BoardLink &operator=(const BoardLink &) = delete;

    static BoardLink &instance();

    void setCallback(qx31com_MessageReceivedCallback callback);
    bool bind(int port);
    void setAddress(const char *address, int port);
    void close();
    void update();
    void send(const qx31proto::Command &command);

    // The receive path from the source check on, without a socket.
    void receiveDatagram(
        const void *data, std::size_t size, std::uint32_t fromAddress, std::uint16_t fromPort);

    bool takeFirmwareVersion(char *buffer, int size);
    bool takeMessageA(int motor, qx31proto::MessageA &message);
    bool takeComCtrlState(int &state);
    bool takeMotorCtrlState(int motor, int &state);
    bool takeMotorMonitorState(int motor, int &state);

    qx31com_Counters counters() const;

private:
    using FirmwareText = std::array<char, qx31proto::MaxFirmwareTextLength + 1>;

    bool enqueue(const qx31proto::BoardMessage &message);
    void countSequence(std::uint32_t sequence);
    void clearQueues();

    mutable std::recursive_mutex m_mutex;
    // Raised by close() before it waits for the lock, so that a running update
    // stops announcing at once.
    std::atomic<unsigned> m_closeGeneration {0};

    UdpSocket m_socket;
    std::optional<std::uint32_t> m_boardAddress;
    std::uint16_t m_boardPort = 0;
    qx31com_MessageReceivedCallback m_callback = nullptr;
    std::uint32_t m_sendSequence = 0;
    std::optional<std::uint32_t> m_expectedSequence;

    RingQueue<int> m_comCtrl;
    std::array<RingQueue<int>, qx31proto::MotorCount> m_motorCtrl;
    std::array<RingQueue<int>, qx31proto::MotorCount> m_motorMonitor;
    std::array<RingQueue<qx31proto::MessageA>, qx31proto::MotorCount> m_messageA;
    RingQueue<FirmwareText> m_firmwareVersion;

    qx31com_Counters m_counters {};
};

#endif // BOARDLINK_H

#include "boardlink.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <variant>

namespace {

template <class T, std::size_t... I>
std::array<RingQueue<T>, sizeof...(I)> makeQueues(std::size_t capacity, std::index_sequence<I...>)
{
    return {((void)I, RingQueue<T>(capacity))...};
}

bool validMotor(int motor)
{
    return motor >= 0 && motor < Board::motorCount;
}

} // namespace

BoardLink::BoardLink()
    : m_comCtrl(StateCapacity)
    , m_motorCtrl(makeQueues<int>(StateCapacity, std::make_index_sequence<Board::motorCount>()))
    , m_motorMonitor(makeQueues<int>(StateCapacity, std::make_index_sequence<Board::motorCount>()))
    , m_messageA(makeQueues<qx31proto::MessageA>(
          MessageACapacity, std::make_index_sequence<Board::motorCount>()))
    , m_firmwareVersion(FirmwareVersionCapacity)
    , m_announcements(AnnouncementCapacity)
{
}

BoardLink::~BoardLink()
{
    // A program that never closed: the thread must not outlive the queues.
    close();
}

BoardLink &BoardLink::instance()
{
    static BoardLink link;
    return link;
}

void BoardLink::setCallback(qx31com_MessageReceivedCallback callback)
{
    const std::lock_guard lock(m_mutex);
    m_callback = callback;
}

bool BoardLink::bind(int port)
{
    close();
    const std::lock_guard lock(m_mutex);
    if (port < 0 || port > 0xffff)
        return false;
    if (!m_socket.bind(std::uint16_t(port), ReceiveBufferSize))
        return false;
    // Without it the intake thread still stops, only after its longest sleep.
    m_wakeUp.open();
    {
        const std::lock_guard queueLock(m_queueMutex);
        m_counters = {};
        m_expectedSequence.reset();
    }
    m_stopIntake = false;
    try {
        m_intake = std::thread(&BoardLink::intake, this);
    } catch (const std::system_error &) {
        m_socket.close();
        m_wakeUp.close();
        return false;
    }
    return true;
}

void BoardLink::setAddress(const char *address, int port)
{
    const std::optional<std::uint32_t> parsed = UdpSocket::parseAddress(address);
    const std::lock_guard lock(m_mutex);
    const std::lock_guard queueLock(m_queueMutex);
    m_boardPort = port > 0 && port <= 0xffff ? std::uint16_t(port) : 0;
    m_boardAddress = m_boardPort == 0 ? std::nullopt : parsed;
    m_expectedSequence.reset();
}

void BoardLink::close()
{
    ++m_closeGeneration;
    const std::lock_guard lock(m_mutex);
    stopIntake();
    m_socket.close();
    m_wakeUp.close();
    const std::lock_guard queueLock(m_queueMutex);
    clearQueues();
}

void BoardLink::stopIntake()
{
    if (!m_intake.joinable())
        return;
    m_stopIntake = true;
    m_wakeUp.signal();
    // The intake thread never waits for m_mutex, so this returns even when
    // close() was called from inside a callback.
    m_intake.join();
}

void BoardLink::intake()
{
    // One more byte than a datagram may have: a longer one shows as cut.
    constexpr std::size_t capacity = qx31proto::MaxDatagramSize + 1;
    std::uint8_t buffers[IntakeBatch][capacity];
    UdpSocket::Received received[IntakeBatch];
    using Clock = std::chrono::steady_clock;
    const auto shortest = std::chrono::microseconds(IntakeRestUs);
    const auto longest = std::chrono::microseconds(IntakeLongestRestUs);
    // The datagrams a rest may let come: a quarter of the buffer.
    const double restDatagrams
        = std::max(8.0, double(m_socket.receiveBufferSize()) / (4.0 * IntakeDatagramBytes));
    Clock::time_point lastTaken;
    auto rest = shortest;
    bool resting = false;
    while (!m_stopIntake) {
        // Idle, it sleeps until a datagram or the close comes; after a rest
        // it reads what came meanwhile at once.
        if (!resting) {
            const int ready = m_socket.wait(m_wakeUp, m_wakeUp.isOpen() ? -1 : IntakeWaitMs);
            if (ready < 0) {
                // A wait that fails at once must not turn into a busy loop.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (!(ready & UdpSocket::DatagramWaiting))
                continue;
        }
        // All that waits, looking for the stop between reads.
        const Clock::time_point now = Clock::now();
        bool took = false;
        std::int64_t taken = 0;
        while (!m_stopIntake) {
            const int n = m_socket.receiveBatch(buffers, capacity, received, IntakeBatch);
            taken += std::max(n, 0);
            // A cut datagram keeps its full size, so that the decoder rejects it.
            for (int i = 0; i < n; ++i) {
                receiveDatagram(buffers[i], std::size_t(received[i].size), received[i].fromAddress,
                    received[i].fromPort);
            }
            // At once, also while a flood keeps the socket from running dry.
            wakeIfDue();
            took = took || n > 0;
            if (n < IntakeBatch)
                break;
        }
        // Datagrams again within the longest rest, and after a rest still:
        // they flow, and are read once a rest instead of at a wake-up each.
        // Datagrams that come further apart are read as they come.
        const bool rested = resting;
        resting = took && (resting || now - lastTaken < longest) && !m_stopIntake;
        if (resting && rested) {
            // As long as the rate since the last read takes to bring a
            // quarter of the buffer.
            const double sinceUs
                = std::chrono::duration<double, std::micro>(now - lastTaken).count();
            const double fillUs = restDatagrams * sinceUs / double(taken);
            rest = std::chrono::microseconds(std::int64_t(
                std::clamp(fillUs, double(IntakeRestUs), double(IntakeLongestRestUs))));
        } else {
            rest = shortest;
        }
        if (took)
            lastTaken = now;
        if (resting)
            std::this_thread::sleep_for(rest);
    }
}

void BoardLink::wakeIfDue()
{
    if (!m_wakeDue.load(std::memory_order_relaxed) || !m_wakeDue.exchange(false))
        return;
    // close() joins this thread before it returns: no call after it.
    const qx31com_MessageReceivedCallback callback = m_callback;
    if (callback && !m_stopIntake)
        callback(Board::MessagesWaiting, 0);
}

void BoardLink::update()
{
    const unsigned generation = m_closeGeneration;
    const std::lock_guard lock(m_mutex);
    for (int i = 0; i < MaxAnnouncementsPerUpdate; ++i) {
        if (m_closeGeneration != generation)
            return;
        Announcement announcement;
        {
            const std::lock_guard queueLock(m_queueMutex);
            if (!m_announcements.pop(announcement)) {
                if (i == 0)
                    m_updateFoundNothing = true;
                return;
            }
        }
        // Not under m_queueMutex: the callback takes its message, and the
        // intake goes on meanwhile.
        if (const qx31com_MessageReceivedCallback callback = m_callback)
            callback(announcement.kind, announcement.index);
    }
}

void BoardLink::send(const qx31proto::Command &command)
{
    const std::lock_guard lock(m_mutex);
    std::optional<std::uint32_t> address;
    std::uint16_t port = 0;
    {
        const std::lock_guard queueLock(m_queueMutex);
        address = m_boardAddress;
        port = m_boardPort;
    }
    if (!m_socket.isOpen() || !address)
        return;
    std::uint8_t buffer[qx31proto::MaxDatagramSize];
    const std::size_t size = qx31proto::encode(command, m_sendSequence, buffer, sizeof buffer);
    if (size == 0)
        return;
    ++m_sendSequence;
    m_socket.send(buffer, size, *address, port);
}

void BoardLink::receiveDatagram(
    const void *data, std::size_t size, std::uint32_t fromAddress, std::uint16_t fromPort)
{
    const std::lock_guard lock(m_queueMutex);
    if (!m_boardAddress || fromAddress != *m_boardAddress || fromPort != m_boardPort) {
        ++m_counters.foreign;
        return;
    }
    // The datagram may claim more than was read; nothing past the buffer is looked at.
    const std::optional<qx31proto::BoardDatagram> datagram = size > qx31proto::MaxDatagramSize
        ? std::nullopt
        : qx31proto::decodeBoardMessage(data, size);
    if (!datagram) {
        ++m_counters.rejected;
        return;
    }
    countSequence(datagram->sequence);
    if (!enqueue(datagram->message)) {
        ++m_counters.dropped;
        return;
    }
    ++m_counters.received;
}

void BoardLink::countSequence(std::uint32_t sequence)
{
    // A step back (a restarted board, a reordered datagram) starts counting anew.
    // A board numbers from 0 after power-up; a datagram overtaken by another
    // lies only a few behind.
    constexpr std::uint32_t reorderWindow = 64;
    if (m_expectedSequence) {
        const std::uint32_t gap = sequence - *m_expectedSequence;
        if (gap < 0x80000000u)
            m_counters.lost += gap;
        else if (sequence < reorderWindow || std::uint32_t(0u - gap) > reorderWindow)
            ++m_counters.restarted;
    }
    m_expectedSequence = sequence + 1;
}

bool BoardLink::enqueue(const qx31proto::BoardMessage &message)
{
    using namespace qx31proto;
    // Reached only by a caller that takes messages before they are announced.
    if (m_announcements.size() == m_announcements.capacity())
        return false;
    bool queued = false;
    if (const auto *m = std::get_if<ComCtrlState>(&message)) {
        queued = m_comCtrl.push(m->state);
    } else if (const auto *m = std::get_if<MotorCtrlState>(&message)) {
        queued = m_motorCtrl[m->motor].push(m->state);
    } else if (const auto *m = std::get_if<MotorMonitorState>(&message)) {
        queued = m_motorMonitor[m->motor].push(m->state);
    } else if (const auto *m = std::get_if<MessageA>(&message)) {
        queued = m_messageA[m->motor].push(*m);
    } else if (const auto *m = std::get_if<FirmwareVersion>(&message)) {
        FirmwareText text {};
        std::copy_n(m->text.data(), std::min(m->text.size(), text.size() - 1), text.data());
        queued = m_firmwareVersion.push(text);
    }
    if (queued) {
        m_announcements.push({std::uint8_t(kindOf(message)), std::uint8_t(indexOf(message))});
        if (std::exchange(m_updateFoundNothing, false))
            m_wakeDue = true;
    }
    return queued;
}

void BoardLink::clearQueues()
{
    m_comCtrl.clear();
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        m_motorCtrl[motor].clear();
        m_motorMonitor[motor].clear();
        m_messageA[motor].clear();
    }
    m_firmwareVersion.clear();
    m_announcements.clear();
    m_updateFoundNothing = true;
    m_wakeDue = false;
}

bool BoardLink::takeFirmwareVersion(char *buffer, int size)
{
    const std::lock_guard lock(m_queueMutex);
    if (!buffer || size <= 0)
        return false;
    FirmwareText text;
    if (!m_firmwareVersion.pop(text))
        return false;
    const std::size_t length = std::min(std::strlen(text.data()), std::size_t(size) - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return true;
}

bool BoardLink::takeMessageA(int motor, qx31proto::MessageA &message)
{
    const std::lock_guard lock(m_queueMutex);
    return validMotor(motor) && m_messageA[motor].pop(message);
}

bool BoardLink::takeComCtrlState(int &state)
{
    const std::lock_guard lock(m_queueMutex);
    return m_comCtrl.pop(state);
}

bool BoardLink::takeMotorCtrlState(int motor, int &state)
{
    const std::lock_guard lock(m_queueMutex);
    return validMotor(motor) && m_motorCtrl[motor].pop(state);
}

bool BoardLink::takeMotorMonitorState(int motor, int &state)
{
    const std::lock_guard lock(m_queueMutex);
    return validMotor(motor) && m_motorMonitor[motor].pop(state);
}

qx31com_Counters BoardLink::counters() const
{
    const std::lock_guard lock(m_queueMutex);
    return m_counters;
}

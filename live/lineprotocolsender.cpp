/*
 * Turns motor samples into text lines and sends them in batches as UDP datagrams. apply() decides
 * whether a socket exists, and that socket is the on/off state which addMessageA() and flush()
 * test. Lines gather in one buffer until the timer fires or the next line would not fit. Settings
 * are loaded and saved apart from this; they take effect only through apply().
 */
#include "lineprotocolsender.h"

#include "recordrow.h"

#include <QDateTime>
#include <QSettings>
#include <QTimer>
#include <QUdpSocket>

#include <charconv>
#include <cmath>

namespace {

constexpr char enabledKey[] = "liveLineProtocol";
constexpr char addressKey[] = "liveLineProtocolAddress";
constexpr char portKey[] = "liveLineProtocolPort";

void field(QByteArray &out, const char *name, float value)
{
    // Each field brings its own leading comma, so leaving one out keeps the line well formed. It
    // also means that a field without a comma must come first, as time_ms does in line().
    if (!std::isfinite(value))
        return; // the protocol has no word for it
    out.append(',');
    out.append(name);
    out.append('=');
    RecordRow::appendNumber(out, value);
}

} // namespace

LineProtocolSender::Settings LineProtocolSender::Settings::load(const QSettings &store)
{
    Settings settings;
    settings.enabled = store.value(QLatin1String(enabledKey), false).toBool();
    const QString address = store.value(QLatin1String(addressKey)).toString();
    if (!QHostAddress(address).isNull())
        settings.address = address;
    // A missing, unreadable or out-of-range port keeps the default: 0 and 70000 both give 9870.
    bool ok = false;
    const uint port = store.value(QLatin1String(portKey)).toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        settings.port = quint16(port);
    return settings;
}

void LineProtocolSender::Settings::save(QSettings &store) const
{
    store.setValue(QLatin1String(enabledKey), enabled);
    store.setValue(QLatin1String(addressKey), address);
    store.setValue(QLatin1String(portKey), port);
}

LineProtocolSender::LineProtocolSender(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(flushIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &LineProtocolSender::flush);
}

bool LineProtocolSender::apply(const Settings &settings, QString *error)
{
    // The old socket and its unsent lines go first, whatever follows, so a refused address leaves
    // sending stopped. With sending disabled the address is not checked.
    delete m_socket;
    m_socket = nullptr;
    m_timer->stop();
    m_pending.clear();
    if (!settings.enabled)
        return true;
    const QHostAddress address(settings.address);
    if (address.isNull() || settings.port == 0) {
        *error = tr("\"%1\" port %2 is not an IP address and port to send to")
                     .arg(settings.address.left(60))
                     .arg(settings.port);
        return false;
    }
    m_address = address;
    m_port = settings.port;
    m_socket = new QUdpSocket(this);
    m_timer->start();
    return true;
}

QByteArray LineProtocolSender::line(int motor, const Board::MotorSample &sample, qint64 utcNs)
{
    // The layout is measurement, space, comma-separated fields, space, timestamp: "motor2
    // time_ms=50,...,position_ticks=7 " and then the nanoseconds.
    QByteArray out("motor");
    RecordRow::appendNumber(out, motor);
    out.append(" time_ms=");
    RecordRow::appendNumber(out, sample.time);
    field(out, "speed_setpoint_rpm", sample.speedSetPoint);
    field(out, "actual_speed_rpm", sample.actualSpeed);
    field(out, "current_a", sample.current);
    out.append(",control_value=");
    RecordRow::appendNumber(out, sample.controlValue);
    out.append(",position_ticks=");
    RecordRow::appendNumber(out, sample.position);
    out.append(' ');
    RecordRow::appendNumber(out, utcNs);
    out.append('\n');
    return out;
}

void LineProtocolSender::addMessageA(int motor, const Board::MotorSample &sample)
{
    if (!m_socket)
        return;
    const QByteArray next
        = line(motor, sample, QDateTime::currentMSecsSinceEpoch() * qint64(1000000));
    // Checked before appending, so no line is split: with 1300 bytes waiting, a line of 150 would
    // make 1450, so the 1300 go out and the line starts the next datagram.
    if (m_pending.size() + next.size() > maxDatagramBytes)
        flush();
    m_pending.append(next);
}

void LineProtocolSender::flush()
{
    if (!m_socket || m_pending.isEmpty())
        return;
    // Not waited for: a datagram the system has no room for is gone.
    if (m_socket->writeDatagram(m_pending, m_address, m_port) == m_pending.size())
        ++m_sent;
    else
        ++m_dropped;
    // Cleared on failure too: lines are not sent again, and the buffer cannot grow while the
    // network is down.
    m_pending.clear();
}

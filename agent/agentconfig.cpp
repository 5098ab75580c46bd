/*
 * Fills the agent's settings in three steps: load() reads an INI file, apply() lays the command
 * line over it, and finish() completes what depends on the result. Each step overwrites what was
 * there, so calling them in this order lets the command line win. Values nobody sets keep their
 * defaults. A step that returns false may leave the settings half filled, so they should not be
 * used then.
 */
#include "agentconfig.h"

#include "fleettopics.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QSysInfo>

namespace {

// Takes at most 4096 bytes as UTF-8 and trims white space at both ends, so the line break an
// editor adds does not become part of the password. An empty file gives an empty secret, not an
// error.
bool readSecret(const QString &path, QString *secret, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
        return false;
    }
    *secret = QString::fromUtf8(file.read(4096)).trimmed();
    return true;
}

// Reads keys of a settings file one by one, noting the first fault.
class Reader
{
public:
    // Keeps a reference to the settings and the error pointer, so both must outlive the reader.
    Reader(QSettings &settings, const QString &path, QString *error)
        : m_settings(settings)
        , m_path(path)
        , m_error(error)
    {
    }

    bool ok() const { return m_ok; }

    // Only the first fault is written, as "path: key: why". Reading goes on after it, so the order
    // of calls in load() decides which fault is shown.
    void fail(const QString &key, const QString &why)
    {
        if (!m_ok)
            return;
        m_ok = false;
        *m_error = QStringLiteral("%1: %2: %3").arg(m_path, key, why);
    }

    // A missing key leaves the value alone, which is how defaults survive; the other readers do
    // the same.
    void text(const QString &key, QString *value)
    {
        if (m_settings.contains(key))
            *value = m_settings.value(key).toString();
    }

    // The limits apply to the number as written in the file, before scaling: lease_s=30 is checked
    // against 1 to 3600 and stored as 30000. The final cast is unchecked, so Int must hold max
    // times scale; for part_minutes that is 31,622,400,000, more than 32 bits can.
    template<typename Int>
    void number(const QString &key, Int *value, qint64 min, qint64 max, qint64 scale = 1)
    {
        if (!m_settings.contains(key))
            return;
        bool ok = false;
        const qint64 n = m_settings.value(key).toString().toLongLong(&ok);
        if (!ok || n < min || n > max)
            return fail(key, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
        *value = Int(n * scale);
    }

    // Compares and stores in lower case, so "CSV" is accepted and becomes "csv".
    void choice(const QString &key, const QStringList &choices, QString *value)
    {
        if (!m_settings.contains(key))
            return;
        const QString text = m_settings.value(key).toString().toLower();
        if (!choices.contains(text))
            return fail(key, choices.join(QLatin1String(" or ")));
        *value = text;
    }

    void flag(const QString &key, bool *value)
    {
        if (!m_settings.contains(key))
            return;
        const QString text = m_settings.value(key).toString().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1"))
            *value = true;
        else if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("0"))
            *value = false;
        else
            fail(key, QStringLiteral("true or false"));
    }

    // Skipped after an earlier fault, since the load has failed anyway and password files need not
    // be opened. The key holds the file's path, not the password.
    void secret(const QString &key, QString *value)
    {
        if (!m_settings.contains(key) || !m_ok)
            return;
        QString why;
        if (!readSecret(m_settings.value(key).toString(), value, &why))
            fail(key, why);
    }

private:
    QSettings &m_settings;
    QString m_path;
    QString *m_error;
    bool m_ok = true;
};

// A key must be listed here as well as read in load(); one that is only read would be refused as
// unknown.
const QStringList knownKeys {
    QStringLiteral("robot/label"),
    QStringLiteral("board/address"),
    QStringLiteral("board/monitor"),
    QStringLiteral("mqtt/enabled"),
    QStringLiteral("mqtt/host"),
    QStringLiteral("mqtt/port"),
    QStringLiteral("mqtt/socket"),
    QStringLiteral("mqtt/version"),
    QStringLiteral("mqtt/username"),
    QStringLiteral("mqtt/password_file"),
    QStringLiteral("mqtt/ca_file"),
    QStringLiteral("mqtt/cert_file"),
    QStringLiteral("mqtt/key_file"),
    QStringLiteral("mqtt/keepalive_s"),
    QStringLiteral("database/enabled"),
    QStringLiteral("database/socket"),
    QStringLiteral("database/host"),
    QStringLiteral("database/port"),
    QStringLiteral("database/name"),
    QStringLiteral("database/username"),
    QStringLiteral("database/password_file"),
    QStringLiteral("database/sample_every"),
    QStringLiteral("database/buffer_mb"),
    QStringLiteral("database/flush_ms"),
    QStringLiteral("recording/enabled"),
    QStringLiteral("recording/directory"),
    QStringLiteral("recording/format"),
    QStringLiteral("recording/part_mb"),
    QStringLiteral("recording/part_minutes"),
    QStringLiteral("recording/total_mb"),
    QStringLiteral("commands/accept"),
    QStringLiteral("commands/without_tls_on_loopback"),
    QStringLiteral("commands/lease_s"),
    QStringLiteral("health/interval_minutes"),
    QStringLiteral("health/interval_s"),
    QStringLiteral("health/window_s"),
};

// Empty parts are skipped and repeats dropped: "0, 2,2" gives 0 and 2, and an empty text gives no
// motors. The result is written only if every part is valid.
bool parseMotors(const QString &text, QList<int> *motors)
{
    QList<int> result;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int motor = part.trimmed().toInt(&ok);
        if (!ok || motor < 0 || motor >= Board::motorCount)
            return false;
        if (!result.contains(motor))
            result.append(motor);
    }
    *motors = result;
    return true;
}

} // namespace

bool AgentConfig::load(const QString &path, QString *error)
{
    // QSettings treats a missing file as an empty one, without an error, so a mistyped path would
    // otherwise run the agent on defaults.
    if (!QFileInfo(path).isReadable()) {
        *error = QStringLiteral("cannot read the configuration file %1").arg(path);
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        *error = QStringLiteral("%1: not an INI file").arg(path);
        return false;
    }
    Reader r(settings, path, error);
    // An unknown key is a fault, so a misspelt setting is reported instead of being silently
    // ignored. As this comes first, it is reported ahead of bad values.
    for (const QString &key : settings.allKeys()) {
        if (!knownKeys.contains(key))
            r.fail(key, QStringLiteral("not a key the agent knows"));
    }
    r.text(QStringLiteral("robot/label"), &robot);
    r.text(QStringLiteral("board/address"), &address);
    // QSettings splits an unquoted INI value at its commas into a list, so the parts are joined
    // again before parsing.
    if (settings.contains(QStringLiteral("board/monitor"))
        && !parseMotors(settings.value(QStringLiteral("board/monitor")).toStringList().join(QLatin1Char(',')),
            &monitoredMotors))
        r.fail(QStringLiteral("board/monitor"), QStringLiteral("motors 0 to 3, comma-separated"));

    r.flag(QStringLiteral("mqtt/enabled"), &mqttEnabled);
    r.text(QStringLiteral("mqtt/host"), &mqtt.host);
    r.number(QStringLiteral("mqtt/port"), &mqtt.port, 1, 65535);
    // A socket path takes the host's place, with port 0 as its mark; mqtt/port cannot produce that
    // 0, as it starts at 1. Read after host and port, the socket wins when both are given.
    if (settings.contains(QStringLiteral("mqtt/socket"))) {
        r.text(QStringLiteral("mqtt/socket"), &mqtt.host);
        mqtt.port = 0;
    }
    int version = 5;
    if (settings.contains(QStringLiteral("mqtt/version"))) {
        const QString text = settings.value(QStringLiteral("mqtt/version")).toString();
        // The protocol is stored by its level number, which is 4 for version 3.1.1.
        if (text == QLatin1String("5"))
            version = 5;
        else if (text == QLatin1String("3.1.1"))
            version = 4;
        else
            r.fail(QStringLiteral("mqtt/version"), QStringLiteral("5 or 3.1.1"));
    }
    mqtt.protocolVersion = version;
    r.text(QStringLiteral("mqtt/username"), &mqtt.username);
    r.secret(QStringLiteral("mqtt/password_file"), &mqtt.password);
    r.text(QStringLiteral("mqtt/ca_file"), &mqtt.caFile);
    r.text(QStringLiteral("mqtt/cert_file"), &mqtt.certFile);
    r.text(QStringLiteral("mqtt/key_file"), &mqtt.keyFile);
    r.number(QStringLiteral("mqtt/keepalive_s"), &mqtt.keepAliveS, 5, 3600);

    r.flag(QStringLiteral("database/enabled"), &databaseEnabled);
    r.text(QStringLiteral("database/socket"), &database.socketPath);
    r.text(QStringLiteral("database/host"), &database.host);
    r.number(QStringLiteral("database/port"), &database.port, 1, 65535);
    r.text(QStringLiteral("database/name"), &database.database);
    r.text(QStringLiteral("database/username"), &database.username);
    r.secret(QStringLiteral("database/password_file"), &database.password);
    // 0 is allowed and keeps samples out of the database, while the other points still go in.
    r.number(QStringLiteral("database/sample_every"), &sampleEvery, 0, 1000000);
    // Given in MiB and stored in bytes: 64 becomes 67,108,864.
    r.number(QStringLiteral("database/buffer_mb"), &database.maxBufferBytes, 1, 4096, qint64(1) << 20);
    r.number(QStringLiteral("database/flush_ms"), &database.flushIntervalMs, 10, 60000);

    r.flag(QStringLiteral("recording/enabled"), &recordingEnabled);
    r.text(QStringLiteral("recording/directory"), &recording.directory);
    r.choice(QStringLiteral("recording/format"), {QStringLiteral("csv"), QStringLiteral("mcap")},
        &recording.suffix);
    r.number(QStringLiteral("recording/part_mb"), &recording.maxPartBytes, 1, 1 << 20, qint64(1) << 20);
    r.number(QStringLiteral("recording/part_minutes"), &recording.maxPartAgeMs, 1, 60 * 24 * 366,
        60 * 1000);
    r.number(QStringLiteral("recording/total_mb"), &recording.maxTotalBytes, 0, qint64(1) << 30,
        qint64(1) << 20);

    r.flag(QStringLiteral("commands/accept"), &acceptCommands);
    r.flag(QStringLiteral("commands/without_tls_on_loopback"), &commandsWithoutTlsOnLoopback);
    r.number(QStringLiteral("commands/lease_s"), &leaseMs, 1, 3600, 1000);

    r.number(QStringLiteral("health/interval_minutes"), &healthIntervalMs, 0, 60 * 24 * 366,
        60 * 1000);
    // Written to the same field as the minutes and read after them, so the seconds win when both
    // are set. 0 turns the motor health check off.
    r.number(QStringLiteral("health/interval_s"), &healthIntervalMs, 0, 3600 * 24 * 366, 1000);
    r.number(QStringLiteral("health/window_s"), &healthWindowMs, 1, 600, 1000);
    return r.ok();
}

// The names must match those apply() asks for. "config" is the exception: it is left to the
// caller, who needs the path for load(). Options without a value name are plain switches.
void AgentConfig::addOptions(QCommandLineParser *parser)
{
    parser->addOptions({
        {QStringLiteral("config"), QStringLiteral("The configuration file (docs/agent.md)."),
            QStringLiteral("file")},
        {QStringLiteral("robot"), QStringLiteral("The robot's label, in every topic, file and point."),
            QStringLiteral("label")},
        {QStringLiteral("address"), QStringLiteral("The board's IPv4 address (default 127.0.0.1)."),
            QStringLiteral("address")},
        {QStringLiteral("mqtt-socket"), QStringLiteral("The broker's Unix domain socket."),
            QStringLiteral("path")},
        {QStringLiteral("database-socket"),
            QStringLiteral("The database's Unix domain socket; turns the database on."),
            QStringLiteral("path")},
        {QStringLiteral("record-dir"), QStringLiteral("The folder of the rotating recordings."),
            QStringLiteral("folder")},
        {QStringLiteral("no-mqtt"), QStringLiteral("Publish nothing through a broker.")},
        {QStringLiteral("no-record"), QStringLiteral("Record no files.")},
    });
}

// Changes only what was given on the command line. A database socket also switches the database
// on, whereas a recording folder or broker socket does not enable its output.
bool AgentConfig::apply(const QCommandLineParser &parser, QString *error)
{
    if (parser.isSet(QStringLiteral("robot")))
        robot = parser.value(QStringLiteral("robot"));
    if (parser.isSet(QStringLiteral("address")))
        address = parser.value(QStringLiteral("address"));
    if (parser.isSet(QStringLiteral("mqtt-socket"))) {
        mqtt.host = parser.value(QStringLiteral("mqtt-socket"));
        mqtt.port = 0;
    }
    if (parser.isSet(QStringLiteral("database-socket"))) {
        database.socketPath = parser.value(QStringLiteral("database-socket"));
        databaseEnabled = true;
    }
    if (parser.isSet(QStringLiteral("record-dir")))
        recording.directory = parser.value(QStringLiteral("record-dir"));
    if (parser.isSet(QStringLiteral("no-mqtt")))
        mqttEnabled = false;
    if (parser.isSet(QStringLiteral("no-record")))
        recordingEnabled = false;
    // Checks the final address, whether it came from the file, an option or the default.
    // QHostAddress parses literal addresses only, so a host name is refused, as are IPv6 and an
    // empty text.
    const QHostAddress board(address);
    if (board.isNull() || board.protocol() != QAbstractSocket::IPv4Protocol) {
        *error = QStringLiteral("the board address %1 is not an IPv4 address").arg(address);
        return false;
    }
    return true;
}

// Must come last, because the recording gets copies of the label and address, and later changes
// would not reach them.
bool AgentConfig::finish(QString *error)
{
    if (robot.isEmpty())
        robot = QSysInfo::machineHostName();
    // Tested after the fallback, since a machine's host name can break the rules as well.
    if (!FleetTopics::isValidLabel(robot)) {
        *error = QStringLiteral("the robot label \"%1\" is not one: 1 to 64 letters, digits, '-', "
                                "'_' or '.'")
                     .arg(robot);
        return false;
    }
    recording.robot = robot;
    recording.address = address;
    if (recording.directory.isEmpty())
        recording.directory = QStringLiteral(".");
    // Built from the label so that agents of different robots get different ids; a broker closes
    // the older connection when a second client arrives with the same one.
    if (mqtt.clientId.isEmpty())
        mqtt.clientId = QStringLiteral("qx31agent-") + robot;
    return true;
}

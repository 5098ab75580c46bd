#ifndef SECRETSERVICE_H
#define SECRETSERVICE_H

// The desktop's secret store of a test: a D-Bus session bus of its own (a
// socket in the test's folder, no service started on demand) and GNOME
// Keyring's Secret Service on it, its keyrings in that folder, unlocked with a
// password of the test's own. This process talks to that bus from the start
// (DBUS_SESSION_BUS_ADDRESS, set before the first D-Bus call); both are
// stopped by their PIDs at the end.

#include "waitfor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class SecretService
{
public:
    SecretService() = default;
    ~SecretService()
    {
        stop(m_keyring);
        stop(m_bus);
    }
    SecretService(const SecretService &) = delete;
    SecretService &operator=(const SecretService &) = delete;

    // The bus, for every D-Bus client of this process; false when it does
    // not come up within 10 s.
    bool startBus()
    {
        if (!m_dir.isValid())
            return false;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                                  "<allow own=\"*\"/></policy></busconfig>\n")
                       .arg(socketPath())
                       .toUtf8());
        file.close();
        m_bus.setStandardErrorFile(m_dir.filePath(QStringLiteral("bus.log")));
        m_bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config});
        if (!m_bus.waitForStarted(5000) || !waitFor([this] { return QFile::exists(socketPath()); }, 10000))
            return false;
        qputenv("DBUS_SESSION_BUS_ADDRESS", address().toUtf8());
        return true;
    }

    // The Secret Service on the bus, its login keyring made and unlocked;
    // false when it does not own its name within 10 s.
    bool startKeyring()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address());
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        environment.remove(QStringLiteral("DISPLAY"));
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setStandardErrorFile(m_dir.filePath(QStringLiteral("keyring.log")));
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            return false;
        // The login keyring's password, read from standard input once.
        m_keyring.write("qx31 test keyring");
        m_keyring.closeWriteChannel();
        return waitFor([this] { return hasOwner(QStringLiteral("org.freedesktop.secrets")); }, 10000);
    }

    bool start() { return startBus() && startKeyring(); }
    void stopKeyring() { stop(m_keyring); }

    QString address() const { return QStringLiteral("unix:path=") + socketPath(); }
    // The keyrings' folder: a secret written in the clear would be there.
    QString keyringPath() const { return m_dir.filePath(QStringLiteral("data/keyrings")); }

    bool hasOwner(const QString &name) const
    {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
            {QStringLiteral("--bus=") + address(), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name});
        if (!ask.waitForFinished(5000))
            return false;
        return ask.readAllStandardOutput().contains("boolean true");
    }

private:
    QString socketPath() const { return m_dir.filePath(QStringLiteral("bus")); }

    static void stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
};

#endif // SECRETSERVICE_H

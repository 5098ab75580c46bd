#ifndef ENGINES_H
#define ENGINES_H

// The MQTT broker and the database of a test, started by scripts/engines in a
// folder of the test's own, each in a network namespace of its own, reached
// through their Unix domain sockets; stopped by their PIDs at the end.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

class Engines
{
public:
    Engines() = default;
    ~Engines() { run(QStringLiteral("stop")); }
    Engines(const Engines &) = delete;
    Engines &operator=(const Engines &) = delete;

    // Starts both; false (with the script's words printed) when that fails.
    bool start() { return m_dir.isValid() && run(QStringLiteral("start")) && readPasswords(); }
    bool startBroker() { return run(QStringLiteral("start-broker")) && readPasswords(); }
    bool stopBroker() { return run(QStringLiteral("stop-broker")); }
    bool startDatabase() { return run(QStringLiteral("start-database")); }
    bool stopDatabase() { return run(QStringLiteral("stop-database")); }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString mqttSocket() const { return path(QStringLiteral("mqtt.sock")); }
    QString mqttTlsSocket() const { return path(QStringLiteral("mqtts.sock")); }
    QString mqttCertSocket() const { return path(QStringLiteral("mqtts-cert.sock")); }
    QString databaseSocket() const { return path(QStringLiteral("influx.sock")); }
    QString password(const QString &user) const { return m_passwords.value(user); }
    // A file that holds user's password alone, as an agent's password_file
    // takes it; its path. Written whole or not at all, so that an agent
    // started before reads it whole while it is written again.
    QString passwordFile(const QString &user) const
    {
        const QString path = this->path(user + QStringLiteral(".password"));
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(password(user).toUtf8());
            file.commit();
        }
        return path;
    }

    // An InfluxQL query through the database's socket; the JSON answer.
    QByteArray query(const QString &database, const QString &text) const
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--unix-socket"),
            databaseSocket(), QStringLiteral("-G"), QStringLiteral("http://localhost/query"),
            QStringLiteral("--data-urlencode"), QStringLiteral("db=") + database,
            QStringLiteral("--data-urlencode"), QStringLiteral("q=") + text});
        if (!curl.waitForFinished(10000))
            return {};
        return curl.readAllStandardOutput();
    }

private:
    bool run(const QString &action)
    {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral(QX31_ENGINES_SCRIPT), {action, m_dir.path()});
        if (!script.waitForFinished(30000)) {
            script.kill();
            script.waitForFinished();
            return false;
        }
        return script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    }

    bool readPasswords()
    {
        QFile file(path(QStringLiteral("passwords")));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        m_passwords.clear();
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2)
                m_passwords.insert(QString::fromUtf8(words[0]), QString::fromUtf8(words[1]));
        }
        return !m_passwords.isEmpty();
    }

    QTemporaryDir m_dir;
    QHash<QString, QString> m_passwords;
};

#endif // ENGINES_H

#ifndef ROBOTNAMESPACE_H
#define ROBOTNAMESPACE_H

// One simulated robot: a network namespace of its own (scripts/netns, held
// open by a sleeping process) in which the board simulator and the robot's
// agent run, each started and stopped apart, so that a test restarts the
// board or kills the agent as it likes. The agent reaches the broker and the
// database through their Unix domain sockets.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QStringList>

#include <memory>

class RobotNamespace
{
public:
    RobotNamespace() { m_holder.start(QStringLiteral(QX31_NETNS_SCRIPT), {QStringLiteral("sleep"), QStringLiteral("600")}); }
    ~RobotNamespace()
    {
        stop(m_agent, true);
        stop(m_board, true);
        stop(m_holder, true);
    }
    RobotNamespace(const RobotNamespace &) = delete;
    RobotNamespace &operator=(const RobotNamespace &) = delete;

    // Once the holder sleeps, its namespace is made and its loopback up.
    bool isValid()
    {
        if (!m_holder.waitForStarted(5000))
            return false;
        for (int i = 0; i < 500; ++i) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(m_holder.processId()));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("sleep"))
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    void startBoard(const QStringList &arguments)
    {
        run(m_board, QStringLiteral(QX31SIM_PATH), arguments);
    }
    void startAgent(const QStringList &arguments, const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
        m_agent.setProcessEnvironment(environment);
        run(m_agent, QStringLiteral(QX31AGENT_PATH), arguments);
    }
    // Ends it with SIGTERM (a clean stop), or SIGKILL.
    bool stopAgent(bool kill = false) { return stop(m_agent, kill); }
    bool stopBoard() { return stop(m_board, false); }
    QProcess &agent() { return m_agent; }

private:
    void run(QProcess &process, const QString &program, const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("nsenter"),
            QStringList {QStringLiteral("--net=/proc/%1/ns/net").arg(m_holder.processId()),
                QStringLiteral("--"), program}
                + arguments);
        process.waitForStarted(5000);
    }
    static bool stop(QProcess &process, bool kill)
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        if (kill)
            process.kill();
        else
            process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(2000);
            return false;
        }
        return true;
    }

    QProcess m_holder;
    QProcess m_board;
    QProcess m_agent;
};

#endif // ROBOTNAMESPACE_H

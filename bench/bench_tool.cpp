// The whole tool against the board simulator on loopback: the real qx31view
// (offscreen, with settings in a temporary folder that point it at 127.0.0.1)
// and qx31sim, both from this program's folder. Measures the tool's CPU time
// from /proc with no data, at four motors x 1 kHz and at 20 kHz in all, what
// the kernel dropped at the tool's socket, and its resident memory after one
// and after ten minutes at four motors x 1 kHz.
//
// The simulator streams with --flood, which sends message A for the four
// motors in turn once the tool has sent its first command (the firmware
// request on connecting), whatever the monitoring registers say.
//
// It binds the tool's fixed UDP ports 8899 and 8809: run it by hand, never
// beside the tests or a running tool.
//
// Usage: bench_tool [--quick] [--window S] [--memory-minutes A B]
//   --window S            CPU measuring time per load, seconds (default 30)
//   --memory-minutes A B  when to read the resident memory (default 1 and 10)
//   --quick               a short run: 5 s windows, memory at 0.25 and 1 minute

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

constexpr quint16 toolPort = 8899;
constexpr quint16 boardPort = 8809;

// CPU seconds (user and system) of a process so far, from /proc/<pid>/stat.
double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15 of the whole line.
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// Resident memory in MB, from /proc/<pid>/status.
double residentMB(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Datagrams the kernel dropped at the socket bound to the tool's port, from
// /proc/net/udp, whose last column counts them per socket.
qint64 socketDrops()
{
    QFile file(QStringLiteral("/proc/net/udp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray port = QByteArray::number(toolPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 12 && fields.at(1).endsWith(':' + port))
            return fields.last().toLongLong();
    }
    return -1;
}

bool portFree(const QHostAddress &address, quint16 port)
{
    QUdpSocket socket;
    return socket.bind(address, port, QAbstractSocket::DontShareAddress);
}

void wait(double seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

struct Run
{
    std::unique_ptr<QProcess> simulator;
    std::unique_ptr<QProcess> tool;
    QString simulatorReport;
};

// Starts the simulator (flooding at `flood` messages per second, 0 for none)
// and then the tool, which connects to it at once.
bool start(Run &run, const QString &binDir, const QString &configDir, int flood)
{
    // Checked before each load: another tool, simulator or test may have
    // taken the ports since.
    if (!portFree(QHostAddress::AnyIPv4, toolPort)
        || !portFree(QHostAddress::LocalHost, boardPort)) {
        std::fprintf(stderr, "bench_tool: UDP port %d or %d is in use (tests or a tool running?)\n",
            toolPort, boardPort);
        return false;
    }
    run.simulator = std::make_unique<QProcess>();
    QStringList args = {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
        QStringLiteral("--port"), QString::number(boardPort)};
    if (flood > 0)
        args << QStringLiteral("--flood") << QString::number(flood);
    run.simulator->start(binDir + QStringLiteral("/qx31sim"), args);
    if (!run.simulator->waitForStarted(5000) || !run.simulator->waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_tool: the simulator did not start: %s\n",
            run.simulator->readAllStandardError().trimmed().constData());
        return false;
    }

    run.tool = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    run.tool->setProcessEnvironment(env);
    run.tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.tool->start(binDir + QStringLiteral("/qx31view"), {});
    if (!run.tool->waitForStarted(5000)) {
        std::fprintf(stderr, "bench_tool: the tool did not start\n");
        return false;
    }
    return true;
}

void stop(Run &run)
{
    if (run.tool) {
        run.tool->terminate();
        if (!run.tool->waitForFinished(5000))
            run.tool->kill();
        run.tool->waitForFinished(2000);
    }
    if (run.simulator) {
        run.simulator->terminate();
        if (!run.simulator->waitForFinished(5000))
            run.simulator->kill();
        run.simulator->waitForFinished(2000);
        run.simulatorReport = QString::fromLocal8Bit(run.simulator->readAllStandardError());
        run.simulatorReport = run.simulatorReport.trimmed().section(QLatin1Char('\n'), -1);
    }
}

// Percent of one core that the tool used over `seconds` from now.
double cpuPercent(const QProcess &tool, double seconds)
{
    const double before = cpuSeconds(tool.processId());
    QElapsedTimer timer;
    timer.start();
    wait(seconds);
    const double after = cpuSeconds(tool.processId());
    return 100.0 * (after - before) / (timer.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    double window = 30;
    double firstMinutes = 1;
    double lastMinutes = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            window = 5;
            firstMinutes = 0.25;
            lastMinutes = 1;
        } else if (std::strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
            window = qMax(1.0, std::atof(argv[++i]));
        } else if (std::strcmp(argv[i], "--memory-minutes") == 0 && i + 2 < argc) {
            firstMinutes = qMax(0.1, std::atof(argv[++i]));
            lastMinutes = qMax(firstMinutes, std::atof(argv[++i]));
        }
    }
    const double warmUp = 3;

    const QString binDir = QCoreApplication::applicationDirPath();
    for (const char *program : {"qx31view", "qx31sim"}) {
        if (!QFile::exists(binDir + QLatin1Char('/') + QLatin1String(program))) {
            std::fprintf(stderr, "bench_tool: %s not found beside this program\n", program);
            return 2;
        }
    }

    // The tool's settings: the board on loopback, whatever the build's default.
    QTemporaryDir config;
    QDir(config.path()).mkpath(QStringLiteral("Morlan"));
    QFile settings(config.path() + QStringLiteral("/Morlan/qx31view.conf"));
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write("[General]\nqx31Address=127.0.0.1\n") < 0) {
        std::fprintf(stderr, "bench_tool: cannot write the settings\n");
        return 2;
    }
    settings.close();

    std::printf("The tool against the simulator on 127.0.0.1, offscreen; CPU in percent of one "
                "core over %.0f s after %.0f s of start-up\n",
        window, warmUp);
    std::fflush(stdout);

    // No data: the simulator answers the tool's start-up commands and then
    // stays quiet, monitoring being off.
    Run idle;
    if (!start(idle, binDir, config.path(), 0))
        return 2;
    wait(warmUp);
    const double idleCpu = cpuPercent(*idle.tool, window);
    const double idleMB = residentMB(idle.tool->processId());
    stop(idle);
    std::printf("  no data:        CPU %6.2f %%   resident %.1f MB   (simulator: %s)\n", idleCpu,
        idleMB, qPrintable(idle.simulatorReport));
    std::fflush(stdout);

    // Four motors at 1 kHz, long enough for the memory readings.
    Run steady;
    if (!start(steady, binDir, config.path(), 4000))
        return 2;
    QElapsedTimer since;
    since.start();
    wait(warmUp);
    const qint64 dropsBefore = socketDrops();
    const double steadyCpu = cpuPercent(*steady.tool, window);
    wait(firstMinutes * 60 - since.elapsed() / 1000.0);
    const double firstMB = residentMB(steady.tool->processId());
    wait(lastMinutes * 60 - since.elapsed() / 1000.0);
    const double lastMB = residentMB(steady.tool->processId());
    const qint64 steadyDrops = socketDrops() - dropsBefore;
    stop(steady);
    std::printf("  4 x 1 kHz:      CPU %6.2f %%   kernel drops at the tool's socket %lld   "
                "(simulator: %s)\n",
        steadyCpu, steadyDrops, qPrintable(steady.simulatorReport));
    std::printf("  resident memory at 4 x 1 kHz: %.1f MB after %.2g min, %.1f MB after %.2g min "
                "(%+.1f MB)\n",
        firstMB, firstMinutes, lastMB, lastMinutes, lastMB - firstMB);
    std::fflush(stdout);

    Run heavy;
    if (!start(heavy, binDir, config.path(), 20000))
        return 2;
    wait(warmUp);
    const qint64 heavyDropsBefore = socketDrops();
    const double heavyCpu = cpuPercent(*heavy.tool, window);
    const qint64 heavyDrops = socketDrops() - heavyDropsBefore;
    stop(heavy);
    std::printf("  20 kHz in all:  CPU %6.2f %%   kernel drops at the tool's socket %lld   "
                "(simulator: %s)\n",
        heavyCpu, heavyDrops, qPrintable(heavy.simulatorReport));

    std::printf("  targets: no data under 1 %%: %s; 4 x 1 kHz under 15 %%: %s; "
                "no drop at 4 x 1 kHz: %s; memory within 10 MB: %s\n",
        idleCpu < 1 ? "met" : "not met", steadyCpu < 15 ? "met" : "not met",
        steadyDrops == 0 ? "met" : "not met", qAbs(lastMB - firstMB) <= 10 ? "met" : "not met");
    std::printf("  not seen from outside: the board library's own queue drops and sequence "
                "gaps inside the tool\n");
    return 0;
}

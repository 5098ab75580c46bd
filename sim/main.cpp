// qx31sim: a QX31 / QX44 board on the network, for running and testing the
// tool without hardware.

#include "boardvalues.h"
#include "replay.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <algorithm>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the program exits cleanly.
void quitOnTerminationSignals(QCoreApplication *app)
{
    if (::pipe(signalPipe) != 0)
        return;
    for (int fd : signalPipe)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#else
void onTerminationSignal(int)
{
    QCoreApplication::quit();
}

void quitOnTerminationSignals(QCoreApplication *)
{
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
}
#endif

int fail(const QString &message)
{
    QTextStream(stderr) << "qx31sim: " << message << Qt::endl;
    return 2;
}

// The whole file is checked before the socket opens: a recording that does not
// read sends nothing.
int replay(QCoreApplication &app, const Replay::Options &options)
{
    Replay replay(options, nullptr);
    QString error;
    if (!replay.load(&error))
        return fail(error);
    if (!replay.start(&error))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(options.bindAddress.toString())
                        .arg(options.port)
                        .arg(error));
    QObject::connect(&replay, &Replay::finished, &app, [&replay] {
        QTextStream(stdout) << "qx31sim: replay finished, " << replay.datagramsSent()
                            << " datagrams sent" << Qt::endl;
    });
    QObject::connect(&replay, &Replay::failed, &app,
        [](const QString &message) { QCoreApplication::exit(fail(message)); });
    QObject::connect(&replay, &Replay::gapShortened, &app, [&options](qint64 line, qint64 gapMs) {
        QTextStream(stderr) << "qx31sim: " << options.path << ':' << line << ": a gap of " << gapMs
                            << " ms shortened to " << options.maxGapMs << " ms" << Qt::endl;
    });
    quitOnTerminationSignals(&app);
    QTextStream(stdout) << "qx31sim: replaying " << options.path << " (" << replay.rowCount()
                        << " rows, " << QString::fromLatin1(replay.firmwareVersion())
                        << ") listening on " << options.bindAddress.toString() << ':'
                        << replay.localPort() << Qt::endl;
    const int result = app.exec();
    QTextStream(stderr) << "qx31sim: " << replay.commandsReceived() << " commands received, "
                        << replay.datagramsSent() << " datagrams sent" << Qt::endl;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qx31sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulates a QX31 or QX44 motor I/O board on UDP."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("UDP port to listen on (default %1).").arg(Board::boardPort),
        QStringLiteral("port"), QString::number(Board::boardPort));
    const QCommandLineOption bindOption(QStringLiteral("bind"),
        QStringLiteral("IPv4 address to listen on (default 127.0.0.1). Only a loopback "
                       "address unless given here."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption boardOption(QStringLiteral("board"),
        QStringLiteral("Board model: qx31 (default) or qx44."), QStringLiteral("model"),
        QStringLiteral("qx31"));
    const QCommandLineOption firmwareOption(QStringLiteral("firmware"),
        QStringLiteral("Firmware version text to answer with (overrides --board)."),
        QStringLiteral("text"));
    const QCommandLineOption rateOption(QStringLiteral("rate"),
        QStringLiteral("Message A per second and monitored motor (default 100)."),
        QStringLiteral("hz"), QStringLiteral("100"));
    const QCommandLineOption floodOption(QStringLiteral("flood"),
        QStringLiteral("Send message A at this total rate whatever the monitoring."),
        QStringLiteral("rate"));
    const QCommandLineOption replayOption(QStringLiteral("replay"),
        QStringLiteral("Play back a recording of the tool instead of simulating: its board "
                       "messages with their timing, its firmware text (docs/recording.md)."),
        QStringLiteral("file"));
    const QCommandLineOption speedOption(QStringLiteral("speed"),
        QStringLiteral("With --replay: play this many times faster (default 1)."),
        QStringLiteral("factor"), QStringLiteral("1"));
    const QCommandLineOption maxGapOption(QStringLiteral("max-gap"),
        QStringLiteral("With --replay: shorten a longer stretch without board messages to this "
                       "many ms of the recording (default 5000; 0 keeps every gap)."),
        QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption verboseOption(
        QStringList {QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Print one line per command received."));
    parser.addOptions({portOption, bindOption, boardOption, firmwareOption, rateOption, floodOption,
        replayOption, speedOption, maxGapOption, verboseOption});
    parser.process(app);

    Simulator::Options options;
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return fail(QStringLiteral("invalid port %1").arg(parser.value(portOption)));
    options.port = quint16(port);

    options.bindAddress = QHostAddress(parser.value(bindOption));
    if (options.bindAddress.protocol() != QAbstractSocket::IPv4Protocol)
        return fail(QStringLiteral("invalid IPv4 address %1").arg(parser.value(bindOption)));
    if (!options.bindAddress.isLoopback()) {
        QTextStream(stderr) << "qx31sim: listening on " << options.bindAddress.toString()
                            << ", which is not a loopback address" << Qt::endl;
    }

    if (parser.isSet(replayOption)) {
        for (const QCommandLineOption *option :
            {&boardOption, &firmwareOption, &rateOption, &floodOption}) {
            if (parser.isSet(*option)) {
                return fail(QStringLiteral("--%1 does not go with --replay")
                                .arg(option->names().constFirst()));
            }
        }
        Replay::Options replayOptions;
        replayOptions.bindAddress = options.bindAddress;
        replayOptions.port = options.port;
        replayOptions.path = parser.value(replayOption);
        replayOptions.speed = parser.value(speedOption).toDouble(&ok);
        if (!ok || !(replayOptions.speed > 0) || replayOptions.speed > 1000)
            return fail(QStringLiteral("invalid speed %1, expected more than 0 and at most 1000")
                            .arg(parser.value(speedOption)));
        // Digits only: toLongLong() alone would take a sign and spaces.
        const QString maxGap = parser.value(maxGapOption);
        replayOptions.maxGapMs = maxGap.toLongLong(&ok);
        if (!ok || maxGap.isEmpty() || !std::all_of(maxGap.cbegin(), maxGap.cend(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            }))
            return fail(QStringLiteral("invalid maximum gap %1, expected a whole number of ms, "
                                       "0 or more")
                            .arg(maxGap));
        replayOptions.verbose = parser.isSet(verboseOption);
        return replay(app, replayOptions);
    }
    for (const QCommandLineOption *option : {&speedOption, &maxGapOption}) {
        if (parser.isSet(*option))
            return fail(
                QStringLiteral("--%1 goes with --replay only").arg(option->names().constFirst()));
    }

    const QString board = parser.value(boardOption).toLower();
    if (board == QLatin1String("qx31"))
        options.firmwareVersion = "QX31 3.2.1 (simulated)";
    else if (board == QLatin1String("qx44"))
        options.firmwareVersion = "QX44 1.0.7 (simulated)";
    else
        return fail(QStringLiteral("unknown board %1, expected qx31 or qx44").arg(board));
    if (parser.isSet(firmwareOption)) {
        const QString text = parser.value(firmwareOption);
        options.firmwareVersion = text.toLatin1();
        if (options.firmwareVersion.size() > Board::maxFirmwareTextLength)
            return fail(QStringLiteral("firmware text longer than %1 characters")
                            .arg(Board::maxFirmwareTextLength));
    }

    options.rateHz = parser.value(rateOption).toDouble(&ok);
    if (!ok || !(options.rateHz > 0) || options.rateHz > 1e6)
        return fail(QStringLiteral("invalid rate %1").arg(parser.value(rateOption)));
    if (parser.isSet(floodOption)) {
        options.floodRate = parser.value(floodOption).toDouble(&ok);
        if (!ok || !(options.floodRate > 0) || options.floodRate > 1e9)
            return fail(QStringLiteral("invalid flood rate %1").arg(parser.value(floodOption)));
    }
    options.verbose = parser.isSet(verboseOption);

    Simulator simulator(options, nullptr);
    QString error;
    if (!simulator.start(&error))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(options.bindAddress.toString())
                        .arg(options.port)
                        .arg(error));
    quitOnTerminationSignals(&app);
    QTextStream(stdout) << "qx31sim: " << QString::fromLatin1(options.firmwareVersion)
                        << " listening on " << options.bindAddress.toString() << ':'
                        << simulator.localPort() << Qt::endl;

    const int result = app.exec();
    QTextStream(stderr) << "qx31sim: " << simulator.commandsReceived() << " commands received, "
                        << simulator.datagramsSent() << " datagrams sent" << Qt::endl;
    return result;
}

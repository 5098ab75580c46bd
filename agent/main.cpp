// qx31agent: the headless agent of one robot (docs/agent.md).

#include "agent.h"
#include "agentconfig.h"
#include "boardaddress.h"
#include "boardsession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The callback handed to BoardSession has no context argument, so it finds the session through
// this pointer; while it is null, messages are dropped.
BoardSession *session = nullptr;
int signalPipe[2] = {-1, -1};

void messageReceived(int kind, int index)
{
    if (session)
        session->announce(kind, index);
}

// Runs in signal context, where quit and log must not be called but write may be. The byte's value
// means nothing, only its arrival.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void log(const QString &text)
{
    std::fprintf(stderr, "%s %s\n",
        qPrintable(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)), qPrintable(text));
    std::fflush(stderr);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31agent"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QX31_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The agent of one robot: records its board, publishes it through an MQTT broker and "
        "into a time-series database, and takes commands from the broker (docs/agent.md)."));
    parser.addHelpOption();
    parser.addVersionOption();
    AgentConfig::addOptions(&parser);
    parser.process(app);

    AgentConfig config;
    QString error;
    // The file is read only when the config option is given; the options then go over it and
    // finish checks the result. The first step to fail leaves its reason in error. Exit status 2
    // means a bad configuration, 1 a failed start.
    if ((parser.isSet(QStringLiteral("config")) && !config.load(parser.value(QStringLiteral("config")), &error))
        || !config.apply(parser, &error) || !config.finish(&error)) {
        log(QStringLiteral("qx31agent: ") + error);
        return 2;
    }

    // The agent reconnects to a silent board by itself, always.
    setReconnectEnabled(true);

    // The pair must exist before the handlers are installed: onSignal writes to signalPipe[1],
    // which is -1 until then.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        log(QStringLiteral("qx31agent: no socket pair for the signals"));
        return 1;
    }
    // A signal that comes before exec is not lost: its byte waits in the socket until the event
    // loop runs.
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    // Declared before the agent, which is given its address, and so destroyed after it.
    BoardSession board(&messageReceived, nullptr, nullptr);
    session = &board;
    Agent agent(config, &board);
    QObject::connect(&agent, &Agent::message, &app, [](const QString &text) { log(text); });
    if (!agent.start(&error)) {
        log(QStringLiteral("qx31agent: ") + error);
        return 1;
    }
    const int status = app.exec();
    // The session pointer is still set during the stop, so messages arriving meanwhile reach
    // announce.
    agent.stop();
    session = nullptr;
    log(QStringLiteral("qx31agent: stopped"));
    return status;
}

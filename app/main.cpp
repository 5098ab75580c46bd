#include "mainwindow.h"
#include "startuprestore.h"
#include "windowfit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QMdiArea>

#include <cstring>
#include <vector>

namespace {

void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("morlan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));
    QCoreApplication::setApplicationVersion(toolVersion());
}

// The tool's own options; returns the one that takes a file.
QCommandLineOption addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Service tool for the QX31 and QX44 motor I/O boards."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption recordOption(QStringLiteral("record"),
        QCoreApplication::translate("main",
            "Record the session from the start to a CSV file, or to MCAP for a name "
            "ending in .mcap (overwrites it)."),
        QCoreApplication::translate("main", "file"));
    parser.addOption(recordOption);
    return recordOption;
}

bool asksForHelpOrVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        for (const char *option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Help and version need no display: they are answered before the GUI
// application, which aborts where there is none, is built. Qt's own options
// (-platform, -style, ...) are let pass here. Exits the process.
[[noreturn]] void answerHelpOrVersion(int argc, char **argv)
{
    // The application object may take arguments out of what it is given.
    std::vector<char *> arguments(argv, argv + argc + 1);
    int count = argc;
    const QCoreApplication application(count, arguments.data());
    setIdentity();
    QCommandLineParser parser;
    addOptions(parser);
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    parser.showHelp(0);
}

} // namespace

int main(int argc, char **argv)
{
    if (asksForHelpOrVersion(argc, argv))
        answerHelpOrVersion(argc, argv);

    QApplication application(argc, argv);
    setIdentity();
    // Under Wayland the compositor finds the tool's desktop entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.morlan.qx31view"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/qx31view.png")));

    // Qt's own options (-platform, -style, ...) are taken by the application
    // object before these are read.
    QCommandLineParser parser;
    const QCommandLineOption recordOption = addOptions(parser);
    parser.process(application);

    MainWindow window;
    // Before the event loop runs, so that the board's answer to the window's
    // first request is in the file.
    if (parser.isSet(recordOption))
        window.startRecording(parser.value(recordOption));
    auto *area = qobject_cast<QMdiArea *>(window.centralWidget());
    // Off by default: the window then opens as it always did, fitted.
    auto *restore = new StartupRestore(&window, area);
    new WindowFit(&window, area, restore->restore());
    window.show();
    const int result = application.exec();
    return result;
}

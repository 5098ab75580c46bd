#include "mainwindow.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("morlan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));
    QCoreApplication::setApplicationVersion(toolVersion());

    // Qt's own options (-platform, -style, ...) are taken by the application
    // object before these are read.
    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Service tool for the QX31 and QX44 motor I/O boards."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption recordOption(QStringLiteral("record"),
        QCoreApplication::translate(
            "main", "Record the session to a CSV file from the start (overwrites it)."),
        QCoreApplication::translate("main", "file"));
    parser.addOption(recordOption);
    parser.process(application);

    MainWindow window;
    // Before the event loop runs, so that the board's answer to the window's
    // first request is in the file.
    if (parser.isSet(recordOption))
        window.startRecording(parser.value(recordOption));
    window.show();
    const int result = application.exec();
    return result;
}

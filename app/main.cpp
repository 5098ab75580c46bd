#include "mainwindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("morlan.example"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));

    MainWindow window;
    window.show();
    const int result = application.exec();
    return result;
}

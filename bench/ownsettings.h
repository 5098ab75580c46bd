#ifndef OWNSETTINGS_H
#define OWNSETTINGS_H

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

// Settings of one benchmark run only, in a home of its own, with the tool
// pointed at the simulator on 127.0.0.1: the benchmarks that run the whole tool
// never read or change the user's.

// Before the application exists: the home, and offscreen unless a platform
// is asked for.
inline void useOwnHome(const QTemporaryDir &home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Once it exists: the tool's identity and the simulator's address.
inline void pointAtSimulator()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));
    QSettings().setValue(QStringLiteral("qx31Address"), QStringLiteral("127.0.0.1"));
}

#endif // OWNSETTINGS_H

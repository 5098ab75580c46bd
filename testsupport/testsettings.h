#ifndef TESTSETTINGS_H
#define TESTSETTINGS_H

// The tool's identity, with a settings store of the test program's own.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace TestSettings {

inline void useOwnStore()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Morlan"));
    QCoreApplication::setApplicationName(QStringLiteral("qx31view"));
#ifdef Q_OS_WIN
    // The test mode moves settings files, not the registry, which every test
    // program running at the same time would share: a file of this one's own.
    const QString own = QDir::temp().filePath(QStringLiteral("qx31-test-settings/")
        + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, own);
#endif
}

} // namespace TestSettings

#endif // TESTSETTINGS_H

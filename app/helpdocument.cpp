/*
 * Works out where the help document lies and, on Windows, opens it through HTML Help. The paths
 * are built from the executable's folder, so they hold wherever the program is moved together with
 * its help folder.
 */
#include "helpdocument.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QLibrary>
#include <qt_windows.h>
#endif

namespace {

// For /opt/x/bin this gives /opt/x/bin/../help/ and the file name; the ".." stays in the path and
// nothing is looked up.
QString helpBesideBin(const QString &applicationDir)
{
#ifdef Q_OS_WIN
    const QString suffix = QStringLiteral("/../help/QX31View_en.chm");
#else
    const QString suffix = QStringLiteral("/../help/QX31View_en.html");
#endif
    return applicationDir + suffix;
}

} // namespace

QString helpFilePath()
{
    return helpBesideBin(QCoreApplication::applicationDirPath());
}

QString helpDocumentPath(const QString &applicationDir)
{
    const QString besideBin = helpBesideBin(applicationDir);
#ifndef Q_OS_WIN
    // Only the first place is tested; the installed path is returned whether or not the file
    // exists.
    if (!QFileInfo::exists(besideBin))
        return applicationDir + QStringLiteral("/" QX31_INSTALLED_HELP "/QX31View_en.html");
#endif
    return besideBin;
}

#ifdef Q_OS_WIN
namespace {
using HtmlHelpFunction = HWND(WINAPI *)(HWND, LPCWSTR, UINT, DWORD_PTR);

// Loaded at the first request; when it cannot be loaded, help stays silent.
HtmlHelpFunction htmlHelp()
{
    // A failed attempt is remembered too, so the library is tried once per run.
    static bool tried = false;
    static HtmlHelpFunction function = nullptr;
    if (!tried) {
        tried = true;
        function = reinterpret_cast<HtmlHelpFunction>(
            QLibrary::resolve(QStringLiteral("hhctrl.ocx"), "HtmlHelpW"));
    }
    return function;
}
} // namespace

void openHtmlHelp(const QString &path)
{
    const UINT displayTableOfContents = 1; // HH_DISPLAY_TOC
    if (HtmlHelpFunction function = htmlHelp())
        function(nullptr, reinterpret_cast<LPCWSTR>(path.utf16()), displayTableOfContents, 0);
}
#endif

#ifndef HELPDOCUMENT_H
#define HELPDOCUMENT_H

#include <QString>

// Path of the help document: a folder help/ beside the executable's folder.
QString helpFilePath();

// The help document the Help action opens for a program in applicationDir:
// in help/ beside its folder (the build tree, Windows) where it is there, else
// where a GNU-style installation keeps it (share/qx31view/help).
QString helpDocumentPath(const QString &applicationDir);

#ifdef Q_OS_WIN
// Opens the compiled help on its contents through Windows' HTML Help, loaded
// at the first request; where it cannot be loaded, help stays silent.
void openHtmlHelp(const QString &path);
#endif

#endif // HELPDOCUMENT_H

/*
 * Runs the guarded dialog and carries the filter chosen there over into the file name, because the
 * recording's format is later read from the extension alone.
 */
#include "recordingpath.h"

#include "guardedfiledialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

QString askRecordingPath(QWidget *parent)
{
    // A free function has no tr() of its own, so its texts are looked up in the MainWindow
    // context.
    const auto tr = [](const char *text) { return QCoreApplication::translate("MainWindow", text); };
    const QString suggested = QDir::home().filePath(
        QStringLiteral("qx31-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    // The format goes by the file's extension (Recorder::formatOf).
    const QString mcapFilter = tr("MCAP files (*.mcap)");
    QString filter;
    QString path = GuardedFileDialog::getSaveFileName(parent, tr("Record to File"), suggested,
        tr("CSV files (*.csv)") + QLatin1String(";;") + mcapFilter + QLatin1String(";;")
            + tr("All files (*)"),
        &filter);
    // Under the MCAP filter "run1" becomes "run1.mcap", while "run1.csv" has a suffix and stays
    // CSV.
    if (filter == mcapFilter && QFileInfo(path).suffix().isEmpty() && !path.isEmpty())
        path += QLatin1String(".mcap");
    return path;
}

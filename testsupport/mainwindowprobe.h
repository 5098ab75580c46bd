#ifndef MAINWINDOWPROBE_H
#define MAINWINDOWPROBE_H

// Helpers for tests that look into a whole main window.

#include "mainwindow.h"
#include "messageawindow.h"
#include "registerwidget.h"
#include "testsettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStandardPaths>
#include <QTabWidget>

namespace MainWindowProbe {

// The tool's identity, with a settings store of the tests' own; and Qt's own
// file dialogs, which a test can fill in, where a platform (Windows) has its own.
inline void useTestSettings()
{
    TestSettings::useOwnStore();
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

inline MessageAWindow *motorWindow(const MainWindow &window, int motor)
{
    auto *mdi = qobject_cast<QMdiArea *>(window.centralWidget());
    for (QMdiSubWindow *sub : mdi->subWindowList()) {
        const QString title = QStringLiteral("Motor %1").arg(motor);
        if (sub->windowTitle() == title
            || sub->windowTitle() == title + QStringLiteral(" (no data)"))
            return qobject_cast<MessageAWindow *>(sub);
    }
    return nullptr;
}

inline QTabWidget *registerTabs(const MainWindow &window)
{
    return window.findChild<RegisterWidget *>()->findChild<QTabWidget *>();
}

// A check box of a motor's register tab, by its text; brings the tab to the
// front, since a click reaches only a laid-out box.
inline QCheckBox *registerBox(const MainWindow &window, int motor, const QString &text)
{
    QTabWidget *tabs = registerTabs(window);
    tabs->setCurrentIndex(motor);
    for (QCheckBox *box : tabs->widget(motor)->findChildren<QCheckBox *>()) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

// The colour of a motor tab's monitoring mark.
inline QColor tabColour(const MainWindow &window, int motor)
{
    return registerTabs(window)->tabIcon(motor).pixmap(12, 12).toImage().pixelColor(6, 6);
}

} // namespace MainWindowProbe

#endif // MAINWINDOWPROBE_H

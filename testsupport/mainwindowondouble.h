#ifndef MAINWINDOWONDOUBLE_H
#define MAINWINDOWONDOUBLE_H

#include "mainwindow.h"
#include "qx31comdouble.h"

#include <QSettings>
#include <QTest>

namespace MainWindowProbe {

// A main window against the board library's double, on an empty settings
// store and a double that has forgotten every call and message. Shown at a
// size that lays out every widget, when `shown`; null if it never appeared.
inline MainWindow *createOnDouble(bool shown)
{
    QSettings().clear();
    Qx31ComDouble::reset();
    auto *window = new MainWindow;
    if (!shown)
        return window;
    window->resize(1000, 800);
    window->show();
    if (QTest::qWaitForWindowExposed(window))
        return window;
    delete window;
    return nullptr;
}

} // namespace MainWindowProbe

#endif // MAINWINDOWONDOUBLE_H

#ifndef STARTUPRESTORE_H
#define STARTUPRESTORE_H

#include <QObject>

class QAction;
class QMainWindow;
class QMdiArea;

// The opt-in "Restore scope settings at start" (off by default, so that the
// tool starts as it always did): while on, closing the main window keeps
// each motor window's scope settings (ScopeSettingsStore) and the windows'
// geometry, and the next start brings them back. Its check box is an entry
// of each motor window's own menu (the icon at the window's top left). The
// motor windows are the MDI area's windows in the order they were made.
class StartupRestore : public QObject
{
    Q_OBJECT

public:
    // The key beside the address in the tool's settings store.
    static constexpr const char *enabledKey = "restoreScopeSettings";

    StartupRestore(QMainWindow *window, QMdiArea *area);

    static bool isEnabled();
    static void setEnabled(bool enable);
    QAction *enableAction() const { return action; }

    // Brings back what was kept, when on; true where the window's geometry
    // came back (the window is then placed as it was, within the screen).
    bool restore();
    // Keeps the settings and geometry now, when on.
    void save() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMainWindow *window;
    QMdiArea *area;
    QAction *action;
};

#endif // STARTUPRESTORE_H

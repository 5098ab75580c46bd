/*
 * Carries the motor windows' scope settings and the window layout from one run to the next through
 * QSettings. The constructor walks the motor windows and docks once, so both must exist by then.
 * From there an event filter on the main window calls save() at each close event, while restore()
 * is left to the caller. Both go through the same list of motor windows and build the same keys
 * from a window's index in it, so a change to a key or to the order on one side must be made on
 * the other.
 */
#include "startuprestore.h"

#include "messageawidget.h"
#include "messageawindow.h"
#include "scopesettingsstore.h"

#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QSettings>

namespace {

QString scopeGroup(int motor)
{
    return QStringLiteral("scope/motor%1").arg(motor);
}

// Other kinds of subwindow are skipped and take up no index. Creation order does not change when
// the user activates or restacks windows, so index 2 means the same motor at save and at restore.
QList<MessageAWindow *> motorWindows(const QMdiArea *area)
{
    QList<MessageAWindow *> windows;
    for (QMdiSubWindow *sub : area->subWindowList(QMdiArea::CreationOrder)) {
        if (auto *window = qobject_cast<MessageAWindow *>(sub))
            windows.append(window);
    }
    return windows;
}

} // namespace

StartupRestore::StartupRestore(QMainWindow *window, QMdiArea *area)
    : QObject(window)
    , window(window)
    , area(area)
    , action(new QAction(tr("Restore scope settings at start"), this))
{
    action->setObjectName(QStringLiteral("restoreScopeSettingsAction"));
    action->setCheckable(true);
    // Set before the connection below, so that showing the stored choice does not write it back.
    action->setChecked(isEnabled());
    action->setToolTip(tr("Keep every motor window's time base, trigger, level, pre-trigger "
                          "and channels and the windows' places when the tool closes, and "
                          "bring them back at the next start"));
    connect(action, &QAction::toggled, this, [](bool on) { setEnabled(on); });
    // One action is shared by all the menus, so a change in one shows in the others.
    for (MessageAWindow *motor : motorWindows(area)) {
        if (QMenu *menu = motor->systemMenu()) {
            menu->addSeparator();
            menu->addAction(action);
        }
    }
    // The window's state names its docks by their object names.
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->objectName().isEmpty())
            dock->setObjectName(QLatin1String(dock->metaObject()->className()));
    }
    window->installEventFilter(this);
}

bool StartupRestore::isEnabled()
{
    return QSettings().value(QLatin1String(enabledKey), false).toBool();
}

void StartupRestore::setEnabled(bool enable)
{
    QSettings().setValue(QLatin1String(enabledKey), enable);
}

bool StartupRestore::restore()
{
    if (!isEnabled())
        return false;
    QSettings settings;
    const QList<MessageAWindow *> windows = motorWindows(area);
    for (int motor = 0; motor < windows.size(); ++motor) {
        ScopeSettingsStore::restore(
            *windows[motor]->messageAWidget()->scopeView(), settings, scopeGroup(motor));
    }
    settings.beginGroup(QStringLiteral("window"));
    // With nothing stored the byte array is empty and restoreGeometry() returns false; dock state
    // and window places are then left alone, though the scope settings above have been applied
    // already.
    const bool placed = window->restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    if (placed) {
        window->restoreState(settings.value(QStringLiteral("state")).toByteArray());
        // The MDI windows keep their places once the main window has its size.
        for (int motor = 0; motor < windows.size(); ++motor) {
            // A missing key gives a null rectangle, which is not valid, and that window stays
            // where it is.
            const QRect rect = settings.value(QStringLiteral("motor%1").arg(motor)).toRect();
            if (rect.isValid())
                windows[motor]->setGeometry(rect);
        }
    }
    settings.endGroup();
    return placed;
}

void StartupRestore::save() const
{
    if (!isEnabled())
        return;
    QSettings settings;
    const QList<MessageAWindow *> windows = motorWindows(area);
    for (int motor = 0; motor < windows.size(); ++motor) {
        ScopeSettingsStore::save(
            *windows[motor]->messageAWidget()->scopeView(), settings, scopeGroup(motor));
    }
    settings.beginGroup(QStringLiteral("window"));
    settings.setValue(QStringLiteral("geometry"), window->saveGeometry());
    settings.setValue(QStringLiteral("state"), window->saveState());
    for (int motor = 0; motor < windows.size(); ++motor)
        settings.setValue(QStringLiteral("motor%1").arg(motor), windows[motor]->geometry());
    settings.endGroup();
}

bool StartupRestore::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the window handles the close itself, so the layout is read while
    // still intact; returning false lets the close go on.
    if (watched == window && event->type() == QEvent::Close)
        save();
    return false;
}

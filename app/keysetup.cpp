/*
 * Gives the main window its extra shortcuts and keeps each key named in the tooltip of its action.
 * The constructor looks the actions up by object name, so the tool bars must be filled before it
 * runs; a name not found is skipped.
 */
#include "keysetup.h"

#include "actions.h"

#include <QAction>
#include <QMainWindow>

KeySetup::KeySetup(QMainWindow *window)
    : QObject(window)
{
    auto *help = new QAction(window);
    help->setObjectName(QStringLiteral("helpKeyAction"));
    help->setShortcut(helpKey);
    help->setShortcutContext(Qt::WindowShortcut);
    connect(help, &QAction::triggered, &Actions::instance().helpAction, &QAction::trigger);
    window->addAction(help);

    const struct {
        const char *name;
        QKeySequence key;
    } keys[] = {
        {"recordAction", recordKey},
        {"tuneAction", tuneKey},
        {"monitorAllAction", monitorAllKey},
    };
    for (const auto &entry : keys) {
        if (auto *action = window->findChild<QAction *>(QLatin1String(entry.name)))
            giveKey(action, entry.key);
    }
}

// "Record" with Ctrl+R becomes "Record (Ctrl+R)", and passing that in again returns it unchanged.
QString KeySetup::tipWithKey(const QString &tip, const QKeySequence &key)
{
    const QString suffix
        = QStringLiteral(" (%1)").arg(key.toString(QKeySequence::NativeText));
    return tip.endsWith(suffix) ? tip : tip + suffix;
}

void KeySetup::giveKey(QAction *action, const QKeySequence &key)
{
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    const auto nameKey = [action, key] {
        // Setting the tip announces a change again; the second time it stays.
        const QString tip = tipWithKey(action->toolTip(), key);
        // setToolTip emits changed, which calls this again; without the comparison it would never
        // end.
        if (tip != action->toolTip())
            action->setToolTip(tip);
    };
    nameKey();
    connect(action, &QAction::changed, this, nameKey);
}

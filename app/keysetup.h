#ifndef KEYSETUP_H
#define KEYSETUP_H

#include <QKeySequence>
#include <QObject>

class QAction;
class QMainWindow;

// The main window's keys beyond the menus' own: F1 opens the help (the help
// action keeps its own, empty, shortcut), and Record, Tune... and Monitor all
// motors each get one, named in their tooltips whatever the tooltip says at
// the time (the record action's changes while recording).
class KeySetup : public QObject
{
    Q_OBJECT

public:
    static inline const QKeySequence helpKey {Qt::Key_F1};
    static inline const QKeySequence recordKey {Qt::CTRL | Qt::Key_R};
    static inline const QKeySequence tuneKey {Qt::CTRL | Qt::Key_T};
    static inline const QKeySequence monitorAllKey {Qt::CTRL | Qt::Key_M};

    // The actions are found by their object names in the window's tool bars.
    explicit KeySetup(QMainWindow *window);

    // "TIP (KEY)" for an action whose tooltip does not name its key yet.
    static QString tipWithKey(const QString &tip, const QKeySequence &key);

private:
    void giveKey(QAction *action, const QKeySequence &key);
};

#endif // KEYSETUP_H

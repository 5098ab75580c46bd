#ifndef POPUPMENU_H
#define POPUPMENU_H

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <functional>

// Runs `open`, a press or click that shows a context menu with exec(), and
// `handler` on that menu while it shows; the handler chooses an entry or
// closes the menu. Returns whether a menu showed.
inline bool withPopupMenu(QObject *context, const std::function<void()> &open,
    const std::function<void(QMenu *)> &handler)
{
    bool shown = false;
    QTimer::singleShot(0, context, [&shown, &handler] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            shown = true;
            handler(menu);
        }
    });
    open();
    return shown;
}

#endif // POPUPMENU_H

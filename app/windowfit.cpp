#include "windowfit.h"

#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>
#include <QStyle>
#include <QTimer>

QMargins estimatedWindowFrame(const QWidget *window)
{
    const QStyle *style = window->style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return QMargins(border, title + border, border, border);
}

QSize fittedWindowSize(
    const QSize &wanted, const QSize &least, const QRect &available, const QMargins &frame)
{
    const QSize room = available.marginsRemoved(frame).size();
    return wanted.boundedTo(room).expandedTo(least);
}

QRect fittedWindowGeometry(
    const QSize &wanted, const QSize &least, const QRect &available, const QMargins &frame)
{
    const QRect room = available.marginsRemoved(frame);
    const bool fits = wanted.width() <= room.width() && wanted.height() <= room.height();
    const QSize size = (fits ? wanted : room.size()).expandedTo(least);
    // Centred where it fits; at the top left corner where it does not.
    const int x = room.left() + qMax(0, (room.width() - size.width()) / 2);
    const int y = room.top() + qMax(0, (room.height() - size.height()) / 2);
    return QRect(QPoint(x, y), size);
}

QRect frameKeptWithin(const QRect &frame, const QSize &leastFrame, const QRect &available)
{
    QRect kept(frame.topLeft(), frame.size().boundedTo(available.size()).expandedTo(leastFrame));
    if (kept.right() > available.right())
        kept.moveRight(available.right());
    if (kept.bottom() > available.bottom())
        kept.moveBottom(available.bottom());
    // The title bar wins over the bottom edge: it must stay reachable.
    if (kept.left() < available.left())
        kept.moveLeft(available.left());
    if (kept.top() < available.top())
        kept.moveTop(available.top());
    return kept;
}

WindowFit::WindowFit(QMainWindow *window, QMdiArea *area, bool restored)
    : QObject(window)
    , window(window)
    , area(area)
    , restored(restored)
{
    // A restored place may be smaller than the tiled windows: the area
    // scrolls from the start, so that showing does not grow the window.
    if (restored) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->updateGeometry();
        window->layout()->invalidate();
    }
    window->installEventFilter(this);
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window)
        return false;
    // The show event comes once the children are shown and tiled, and before
    // the window appears.
    if (event->type() == QEvent::Show && !shown) {
        shown = true;
        fit();
    } else if (event->type() == QEvent::Expose && shown) {
        window->removeEventFilter(this);
        // The window manager may place and frame it only after the first
        // exposure; a turn of the event loop later its frame is known.
        QTimer::singleShot(0, this, &WindowFit::keepFrameOnScreen);
    }
    return false;
}

void WindowFit::fit()
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QMargins frame = estimatedWindowFrame(window);
    const QRect available = screen->availableGeometry();
    const QSize wanted = window->size();
    const bool fits = fittedWindowSize(wanted, QSize(), available, frame) == wanted;
    if (!fits || restored) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Its least size is now that of its scroll bars.
        area->updateGeometry();
        window->layout()->invalidate();
    }
    window->setMinimumSize(window->minimumSizeHint());
    if (restored) {
        const QRect kept = frameKeptWithin(window->geometry().marginsAdded(frame),
            window->minimumSize().grownBy(frame), available);
        window->setGeometry(kept.marginsRemoved(frame));
        return;
    }
    const QRect geometry
        = fittedWindowGeometry(wanted, window->minimumSize(), available, frame);
    window->setGeometry(geometry);
    if (geometry.size() != wanted)
        area->tileSubWindows();
}

void WindowFit::keepFrameOnScreen()
{
    const QScreen *screen = window->screen();
    if (!screen || window->isMaximized() || window->isFullScreen())
        return;
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    const QSize frameExtra = frame.size() - inside.size();
    const QRect kept
        = frameKeptWithin(frame, window->minimumSize() + frameExtra, screen->availableGeometry());
    if (kept == frame)
        return;
    const QSize size = kept.size() - frameExtra;
    window->move(kept.topLeft());
    if (size != inside.size()) {
        window->resize(size);
        area->tileSubWindows();
    }
}

#include "windowfit.h"

#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>
#include <QStyle>

QSize fittedWindowSize(
    const QSize &wanted, const QSize &least, const QRect &available, const QMargins &frame)
{
    const QSize room = available.marginsRemoved(frame).size();
    return wanted.boundedTo(room).expandedTo(least);
}

WindowFit::WindowFit(QMainWindow *window, QMdiArea *area)
    : QObject(window)
    , window(window)
    , area(area)
{
    window->installEventFilter(this);
}

bool WindowFit::eventFilter(QObject *watched, QEvent *event)
{
    // The show event comes once the children are shown and tiled, and before
    // the window appears.
    if (watched == window && event->type() == QEvent::Show) {
        window->removeEventFilter(this);
        fit();
    }
    return false;
}

void WindowFit::fit()
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    // The desktop's frame is not known before the window appears; an MDI
    // window's frame stands in for it.
    const QStyle *style = window->style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    const QMargins frame(border, title + border, border, border);
    const QRect available = screen->availableGeometry();
    const QSize wanted = window->size();
    if (fittedWindowSize(wanted, QSize(), available, frame) != wanted) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Its least size is now that of its scroll bars.
        area->updateGeometry();
        window->layout()->invalidate();
    }
    window->setMinimumSize(window->minimumSizeHint());
    const QSize size = fittedWindowSize(wanted, window->minimumSize(), available, frame);
    if (size == wanted)
        return;
    window->resize(size);
    area->tileSubWindows();
}

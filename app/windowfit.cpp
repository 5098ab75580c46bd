#include "windowfit.h"

#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QDebug>

QSize fittedWindowSize(
    const QSize &wanted, const QSize &least, const QRect &available, const QMargins &frame)
{
    const QSize room = available.marginsRemoved(frame).size();
    return wanted.boundedTo(room).expandedTo(least);
}

void fitToScreen(QWidget &window)
{
    window.setMinimumSize(window.minimumSizeHint());
    const QScreen *screen = window.screen();
    if (!screen)
        return;
    // The desktop's frame is not known before the window is shown; an MDI
    // window's frame stands in for it.
    const QStyle *style = window.style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    const QMargins frame(border, title + border, border, border);
    // What show() would give it.
    window.adjustSize();
    qWarning() << "adjusted" << window.size() << window.minimumSize() << window.minimumSizeHint() << screen->availableGeometry() << frame;
    const QSize size
        = fittedWindowSize(window.size(), window.minimumSize(), screen->availableGeometry(), frame);
    if (size != window.size())
        window.resize(size);
}

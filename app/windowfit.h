#ifndef WINDOWFIT_H
#define WINDOWFIT_H

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// The size a top-level window opens at: the size it wants, made smaller
// where it and its frame would not fit the screen's available area, never
// below its least size. A window that fits keeps its size.
QSize fittedWindowSize(
    const QSize &wanted, const QSize &least, const QRect &available, const QMargins &frame);

// Gives the window its least size (at which its parts do not overlap) and
// makes it fit the available area of its screen. Call before it is first
// shown.
void fitToScreen(QWidget &window);

#endif // WINDOWFIT_H

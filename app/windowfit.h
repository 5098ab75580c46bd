#ifndef WINDOWFIT_H
#define WINDOWFIT_H

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QMainWindow;
class QMdiArea;

// The size a top-level window opens at: the size it wants, made smaller
// where it and its frame would not fit the screen's available area, never
// below its least size. A window that fits keeps its size.
QSize fittedWindowSize(
    const QSize &wanted, const QSize &least, const QRect &available, const QMargins &frame);

// Fits a main window with an MDI area to its screen when it is first shown,
// before it appears. Tiling grows a window until each MDI window has its least
// size; where that is more than the screen holds, the area scrolls instead and
// the window keeps to the screen's available area. Either way the window's
// least size is the one at which its parts do not overlap.
class WindowFit : public QObject
{
    Q_OBJECT

public:
    WindowFit(QMainWindow *window, QMdiArea *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QMainWindow *window;
    QMdiArea *area;
};

#endif // WINDOWFIT_H

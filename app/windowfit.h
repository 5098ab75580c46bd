#ifndef WINDOWFIT_H
#define WINDOWFIT_H

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QMainWindow;
class QMdiArea;
class QWidget;

// The desktop's frame around a window, which is not known before the window
// appears: an MDI window's frame in the window's style stands in for it.
QMargins estimatedWindowFrame(const QWidget *window);

// The size a top-level window opens at: the size it wants, made smaller
// where it and its frame would not fit the screen's available area, never
// below its least size. A window that fits keeps its size.
QSize fittedWindowSize(
    const QSize &wanted, const QSize &least, const QRect &available, const QMargins &frame);

// Where a window of the wanted size opens, its inside (without the frame):
// one that fits the available area with its frame keeps its size, centred
// there; one that does not takes the whole area, which its MDI area then
// scrolls within (a narrow or short screen lends it all its width and height).
// Never below the least size; a least size beyond the area starts at the
// area's top left corner, so that the title bar stays on the screen.
QRect fittedWindowGeometry(
    const QSize &wanted, const QSize &least, const QRect &available, const QMargins &frame);

// The frame rectangle moved, and made smaller as far as its least size lets
// it, so that it lies within the available area; one within it is kept.
QRect frameKeptWithin(const QRect &frame, const QSize &leastFrame, const QRect &available);

// Fits a main window with an MDI area to its screen when it is first shown,
// before it appears, and checks it once more when it has appeared with the
// desktop's own frame. Tiling grows a window until each MDI window has its
// least size; where that is more than the screen holds, the area scrolls
// instead and the window takes the screen's available area. Either way the
// window's least size is the one at which its parts do not overlap.
class WindowFit : public QObject
{
    Q_OBJECT

public:
    // A window whose geometry was restored keeps it where the screen holds
    // it.
    WindowFit(QMainWindow *window, QMdiArea *area, bool restored = false);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();
    // With the desktop's frame known: moves and shrinks the frame into the
    // available area where the estimate before showing was wrong.
    void keepFrameOnScreen();

    QMainWindow *window;
    QMdiArea *area;
    bool restored;
    bool shown = false;
};

#endif // WINDOWFIT_H

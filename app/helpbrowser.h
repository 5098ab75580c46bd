#ifndef HELPBROWSER_H
#define HELPBROWSER_H

#include <QTextBrowser>

class QLineEdit;
class QToolButton;
class QWidget;

// The help document in a window of its own (where there is no HTML Help):
// a bar above the text with Back, Forward and Contents and a find box that
// finds as one types (Ctrl+F goes to it, Enter and F3 find the next, Shift
// with them the one before). It opens within the screen's available area.
class HelpBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit HelpBrowser(QWidget *parent);

    // Opens the document and sizes and places the window on its screen.
    void open(const QUrl &document);

    QLineEdit *findBox() const { return findEdit; }
    // Finds text from the cursor on (backwards: before it), wrapping round
    // once; false where the document does not hold it.
    bool find(const QString &text, bool backwards);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void findFromBox(bool backwards);
    void placeOnScreen();

    QWidget *bar;
    QToolButton *backButton;
    QToolButton *forwardButton;
    QLineEdit *findEdit;
};

// The size and place of a window that wants `wanted` inside a frame of
// `frame`, within the available area: as wanted where that fits, else as
// large as the area holds; centred in it.
QRect windowRectWithin(const QSize &wanted, const QRect &available, const QMargins &frame);

#endif // HELPBROWSER_H

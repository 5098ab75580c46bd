/*
 * Shows the help document in a window with navigation buttons and a find box on a bar above the
 * text. Opening a document also sizes and places the window; the buttons and keys then move
 * through the browser's own history. Searches from the box and the keys go through findFromBox to
 * find, which continues from the text cursor, so the cursor is what carries a search from one step
 * to the next. The bar belongs to no layout of the browser: it lies in a viewport margin and is
 * placed again at each resize.
 */
#include "helpbrowser.h"

#include "windowfit.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>

namespace {
// The window's size where the screen holds it.
constexpr QSize wantedSize(720, 640);
} // namespace

// With 720x640 wanted, an area of 1366x728 at (0, 0) and a frame of 8 left, right and below and 31
// above, the room is 1350x689 at (8, 31). The size fits, so the window goes to x = 8 + 630 / 2 =
// 323 and y = 31 + 49 / 2 = 55. In an area 600 high the height is cut to 561 and y is 31.
QRect windowRectWithin(const QSize &wanted, const QRect &available, const QMargins &frame)
{
    const QRect room = available.marginsRemoved(frame);
    const QSize size = wanted.boundedTo(room.size());
    return QRect(QPoint(room.left() + (room.width() - size.width()) / 2,
                     room.top() + (room.height() - size.height()) / 2),
        size);
}

// The bar must stay declared before the buttons and the box in the class, since it is their parent
// and members are initialised in that order.
HelpBrowser::HelpBrowser(QWidget *parent)
    : QTextBrowser(parent)
    , bar(new QWidget(this))
    , backButton(new QToolButton(bar))
    , forwardButton(new QToolButton(bar))
    , findEdit(new QLineEdit(bar))
{
    // With a parent the browser would otherwise be embedded in it; the parent still owns it.
    // Closing deletes the object, so a pointer kept by a caller must allow for that.
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setOpenExternalLinks(true);
    setWindowTitle(tr("QX31View Help"));

    bar->setObjectName(QStringLiteral("helpBar"));
    bar->setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 2);

    backButton->setObjectName(QStringLiteral("backButton"));
    backButton->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    backButton->setText(tr("Back"));
    backButton->setToolTip(tr("Back (%1)").arg(
        QKeySequence(QKeySequence::Back).toString(QKeySequence::NativeText)));
    // There is no history yet; from here on backwardAvailable switches the button.
    backButton->setEnabled(false);
    connect(backButton, &QToolButton::clicked, this, &QTextBrowser::backward);
    connect(this, &QTextBrowser::backwardAvailable, backButton, &QToolButton::setEnabled);

    forwardButton->setObjectName(QStringLiteral("forwardButton"));
    forwardButton->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    forwardButton->setText(tr("Forward"));
    forwardButton->setToolTip(tr("Forward (%1)").arg(
        QKeySequence(QKeySequence::Forward).toString(QKeySequence::NativeText)));
    forwardButton->setEnabled(false);
    connect(forwardButton, &QToolButton::clicked, this, &QTextBrowser::forward);
    connect(this, &QTextBrowser::forwardAvailable, forwardButton, &QToolButton::setEnabled);

    auto *contentsButton = new QToolButton(bar);
    contentsButton->setObjectName(QStringLiteral("contentsButton"));
    contentsButton->setText(tr("Contents"));
    contentsButton->setToolTip(tr("Back to the top of the help"));
    // home goes to the first document of the history, not to a fixed one.
    connect(contentsButton, &QToolButton::clicked, this, &QTextBrowser::home);

    findEdit->setObjectName(QStringLiteral("findBox"));
    findEdit->setPlaceholderText(tr("Find (%1)").arg(
        QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText)));
    findEdit->setClearButtonEnabled(true);
    findEdit->setToolTip(tr("Finds as you type; Enter or F3 finds the next, Shift with them the one before"));
    connect(findEdit, &QLineEdit::textEdited, this, [this] {
        // From the start of the current match, so that typing on extends it.
        QTextCursor cursor = textCursor();
        // If "mo" was found at 10 to 12, the search for "mot" starts at 10 and can match there
        // again; from 12 it would miss it.
        cursor.setPosition(cursor.selectionStart());
        setTextCursor(cursor);
        findFromBox(false);
    });
    connect(findEdit, &QLineEdit::returnPressed, this, [this] { findFromBox(false); });

    layout->addWidget(backButton);
    layout->addWidget(forwardButton);
    layout->addWidget(contentsButton);
    layout->addStretch(1);
    layout->addWidget(findEdit, 2);

    auto addKey = [this](const QList<QKeySequence> &keys, auto slot) {
        auto *action = new QAction(this);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    addKey(QKeySequence::keyBindings(QKeySequence::Find), [this] {
        findEdit->setFocus(Qt::ShortcutFocusReason);
        findEdit->selectAll();
    });
    addKey({QKeySequence(Qt::Key_F3)}, [this] { findFromBox(false); });
    // Shift with Return needs a key of its own because returnPressed does not tell the modifiers.
    addKey({QKeySequence(Qt::SHIFT | Qt::Key_F3), QKeySequence(Qt::SHIFT | Qt::Key_Return)},
        [this] { findFromBox(true); });
    addKey(QKeySequence::keyBindings(QKeySequence::Back), [this] { backward(); });
    addKey(QKeySequence::keyBindings(QKeySequence::Forward), [this] { forward(); });

    setViewportMargins(0, bar->sizeHint().height(), 0, 0);
}

// Does not show the window. Each call places it anew, even if the user has moved it.
void HelpBrowser::open(const QUrl &document)
{
    setSource(document);
    placeOnScreen();
}

bool HelpBrowser::find(const QString &text, bool backwards)
{
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags
        = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The qualified name is needed: this method hides the base class's find, which selects the
    // match but does not wrap.
    if (QTextBrowser::find(text, flags))
        return true;
    // Once round from the other end.
    QTextCursor cursor = textCursor();
    cursor.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    setTextCursor(cursor);
    return QTextBrowser::find(text, flags);
}

void HelpBrowser::findFromBox(bool backwards)
{
    // An empty box also gives false, but is not marked as an error.
    const bool found = find(findEdit->text(), backwards);
    // A text the help does not hold shows as the line edit's error.
    findEdit->setStyleSheet(found || findEdit->text().isEmpty()
            ? QString()
            : QStringLiteral("QLineEdit { background: #ffd0d0; color: black; }"));
}

void HelpBrowser::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    // Asked again each time, so that the margin and the bar keep the same height if the hint
    // changes.
    const int height = bar->sizeHint().height();
    setViewportMargins(0, height, 0, 0);
    const QRect inside = contentsRect();
    bar->setGeometry(inside.left(), inside.top(), inside.width(), height);
}

void HelpBrowser::placeOnScreen()
{
    // The parent's screen is preferred, so that the help opens where the program is. setGeometry
    // leaves out the frame, hence its estimate is taken off the area.
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen();
    if (!screen)
        return;
    setGeometry(
        windowRectWithin(wantedSize, screen->availableGeometry(), estimatedWindowFrame(this)));
}

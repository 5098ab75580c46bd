/*
 * Counts the time since a request and shows it as a label once the wait is long enough.
 * waitForAnswer() notes the start and runs the timer, whose ticks reach refresh(); stopWaiting()
 * ends both and hides the label. A negative start time marks the idle state.
 */
#include "noanswernotice.h"

#include <QTimer>

NoAnswerNotice::NoAnswerNotice(QWidget *parent)
    : QLabel(parent)
    , timer(new QTimer(this))
{
    steady.start();
    clock = [this] { return steady.elapsed(); };
    setObjectName(QStringLiteral("noAnswerNotice"));
    // The connector's menu entry as it reads, "Address: ...".
    setToolTip(tr("The board does not answer the tool's request. To change the board's address, "
                  "right-click the connector picture at the right and choose \"Address: \u2026\"."));
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, &NoAnswerNotice::refresh);
    hide();
}

QString NoAnswerNotice::noAnswerText(const QString &address, qint64 seconds)
{
    // A stored address of any length or content stays one short line here
    // (the address dialog shows it in full).
    constexpr int longest = 24;
    QString shown;
    // Unprintable characters, line breaks among them, become question marks; an address of 30
    // characters gives 24 and an ellipsis.
    for (const QChar c : address.left(longest))
        shown += c.isPrint() ? c : QChar(u'?');
    if (address.size() > longest)
        shown += QChar(u'\u2026');
    return tr("No answer from %1 for %2 s \u2013 right-click the connector: Address")
        .arg(shown)
        .arg(seconds);
}

void NoAnswerNotice::setClock(const Clock &clock)
{
    this->clock = clock;
}

void NoAnswerNotice::waitForAnswer(const QString &address)
{
    waitingFor = address;
    askedAt = clock();
    timer->start();
    refresh();
}

void NoAnswerNotice::stopWaiting()
{
    timer->stop();
    askedAt = -1;
    hide();
}

void NoAnswerNotice::refresh()
{
    if (askedAt < 0)
        return;
    const qint64 elapsed = clock() - askedAt;
    if (elapsed < showAfterMs)
        return;
    // Whole seconds, rounded down: 2600 ms reads as 2 s, so at two ticks a second the text often
    // stays the same and is not set again.
    const QString text = noAnswerText(waitingFor, elapsed / 1000);
    if (this->text() != text)
        setText(text);
    if (isHidden())
        show();
}

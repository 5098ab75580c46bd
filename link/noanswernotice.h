#ifndef NOANSWERNOTICE_H
#define NOANSWERNOTICE_H

#include <QElapsedTimer>
#include <QLabel>

#include <functional>

class QTimer;

// Where the link's health stands once the board answers, the word that it
// does not: "No answer from ADDRESS for N s" and where to change the address,
// from showAfterMs after the firmware request until the board answers or the
// link is closed. The status text beside it stays as it is.
class NoAnswerNotice : public QLabel
{
    Q_OBJECT

public:
    // A board on the same network answers within milliseconds; this long
    // without an answer is worth a word.
    static constexpr qint64 showAfterMs = 2000;

    using Clock = std::function<qint64()>;

    explicit NoAnswerNotice(QWidget *parent);

    // Milliseconds on any steady scale; the default is a monotonic clock.
    void setClock(const Clock &clock);

    // The notice's text after `seconds` without an answer from `address`.
    static QString noAnswerText(const QString &address, qint64 seconds);

    QString address() const { return waitingFor; }

public slots:
    // The link was opened and the board at address asked.
    void waitForAnswer(const QString &address);
    // The board answered, or the link was closed.
    void stopWaiting();
    // Shows the time waited so far; the notice's own timer calls it too.
    void refresh();

private:
    Clock clock;
    QElapsedTimer steady;
    QTimer *timer;
    // When the request went out; negative while nothing is awaited.
    qint64 askedAt = -1;
    QString waitingFor;
};

#endif // NOANSWERNOTICE_H

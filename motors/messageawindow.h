#ifndef MESSAGEAWINDOW_H
#define MESSAGEAWINDOW_H

#include "registercommand.h"

#include <QMdiSubWindow>

class MessageAWidget;
class QAction;

// The MDI window of one motor's message A samples. Closing it only hides it, so
// its samples and scope settings survive; its "Message A motor" action shows
// and hides it, and its check mark follows the window's visibility.
class MessageAWindow : public QMdiSubWindow
{
    Q_OBJECT

public:
    MessageAWindow(QWidget *parent, unsigned int motor);
    // The window of a robot's motor other than the local board's: titled
    // "ROBOT – Motor N", shown and hidden by its own checkable toggle, whose
    // check mark follows the window, instead of the shared "Message A motor"
    // action.
    MessageAWindow(QWidget *parent, unsigned int motor, const QString &robot, QAction *toggle);

    MessageAWidget *messageAWidget() const { return tabs; }

    // The PI gains last sent for this motor, which the copied step figures
    // name; a negative one is the board's own.
    void setGains(float kp, float ki);

    // Marks the motor's data as stale: its title gains " (no data)" and its
    // values are greyed until the data flows again. The scope is left as it is.
    void setStale(bool stale);
    bool isStale() const { return stale; }

    // Whether the motor's monitoring box is on. While it is known to be off,
    // an empty scope's readout says where to switch it on.
    void setMonitoring(bool on);

    // Any command sent to the board: this motor's gains and monitoring.
    void noteCommand(const Board::RegisterCommand &command);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void on_messageAWindow_triggered();

private:
    QAction *toggle() const;
    QString title() const;

    unsigned int motor;
    MessageAWidget *tabs;
    bool stale = false;
    // Empty for the local board's windows, with the shared actions.
    QString robot;
    QAction *ownToggle = nullptr;
};

#endif // MESSAGEAWINDOW_H

#ifndef CONNECTIONSTATUSWIDGET_H
#define CONNECTIONSTATUSWIDGET_H

#include <QLabel>

// The connector picture in the status bar. Its right-click menu connects,
// disconnects, edits the board's address and switches reconnecting on and off.
class ConnectionStatusWidget : public QLabel
{
    Q_OBJECT

public:
    explicit ConnectionStatusWidget(QWidget *parent);

    // Entries of the right-click menu below its own and a separator, in the
    // order added (a robot through a broker); none unless added. Not owned.
    void addMenuAction(QAction *action);

signals:
    void establishConnection();
    void closeConnection();

public slots:
    void connected();
    void disconnected();

private slots:
    void refresh();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // Under a dark palette the picture stands on a light plate.
    void paintEvent(QPaintEvent *event) override;

private:
    // Emits the signal that fits the link state after a menu or dialog closed:
    // the board may have answered while either was open.
    void requestToggle();

    bool isConnected;
    QList<QAction *> extraActions;
};

#endif // CONNECTIONSTATUSWIDGET_H

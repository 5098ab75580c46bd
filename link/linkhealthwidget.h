#ifndef LINKHEALTHWIDGET_H
#define LINKHEALTHWIDGET_H

#include <QLabel>

class LinkHealth;

// The link's health in the status bar, beside the connector picture: the
// board's data rate, the share lost and the newest datagram's age while
// connected, and a warning once monitored data has stopped.
class LinkHealthWidget : public QLabel
{
    Q_OBJECT

public:
    LinkHealthWidget(const LinkHealth *health, QWidget *parent);

    bool isWarning() const { return warning; }

public slots:
    void connected();
    void disconnected();
    void refresh();

private:
    const LinkHealth *health;
    bool warning = false;
};

#endif // LINKHEALTHWIDGET_H

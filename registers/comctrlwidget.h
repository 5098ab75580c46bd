#ifndef COMCTRLWIDGET_H
#define COMCTRLWIDGET_H

#include <QWidget>

class QCheckBox;

// Chooses the channel over which the board accepts speed set-points. The
// offered channels depend on the board model last reported.
class COMCTRLWidget : public QWidget
{
    Q_OBJECT

public:
    explicit COMCTRLWidget(QWidget *parent);

    // Shows a state reported by the board; sends nothing back.
    void setComCtrlState(uint state);

signals:
    void stateChanged(uint state);

public slots:
    void on_qxboardConnected(int type);

private slots:
    void on_modeGroup_buttonClicked(int);

private:
    void translate();

    QCheckBox *disabledBox;
    QCheckBox *serialBox;
    QCheckBox *telnetBox;
    bool isQX44;
};

#endif // COMCTRLWIDGET_H

#ifndef SCOPE_READOUT_H
#define SCOPE_READOUT_H

#include "channelset.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;

namespace morlan::qt::scope {

class ReadoutLines;
class View;

// The measuring line under a scope: buttons for Run/Stop, Single and Fit, the
// pre-trigger share, and the scope's settings and readings as text. It
// follows the View's displayChanged() and reads the View only; its buttons do
// what the View's keys do.
//
// Units come from the names: the text in the last brackets of a channel's name
// ("Actual Speed [rpm]") and of the x-axis label ("Time [ms]").
class Readout : public QWidget
{
    Q_OBJECT

public:
    Readout(View *view, QWidget *parent);

    // The text of a readout of this View: the acquisition line (state, time
    // per division, trigger), one line per enabled channel in use (scale per
    // division, offset and, with cursors, the values at them), and with
    // cursors a line of their times and Δt.
    static QStringList lines(const View &view);
    static QString stateName(Acquisition state);
    // The text in the last brackets of a name or label, or nothing.
    static QString unitOf(const QString &name);

    // What the readout holds now, a line each, with any lines that a small
    // window leaves out.
    QString text() const;

    QToolButton *runButton() const { return run; }
    QToolButton *singleButton() const { return singleShot; }
    QToolButton *fitButton() const { return fitAll; }
    QComboBox *preTriggerBox() const { return preTrigger; }

public slots:
    void refresh();

private:
    View *view;
    QToolButton *run;
    QToolButton *singleShot;
    QToolButton *fitAll;
    QComboBox *preTrigger;
    QLabel *status;
    ReadoutLines *details;
};

} // namespace morlan::qt::scope

#endif // SCOPE_READOUT_H

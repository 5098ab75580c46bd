#ifndef SCOPE_READOUT_H
#define SCOPE_READOUT_H

#include "channelset.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace morlan::qt::scope {

class ReadoutLines;
class View;

// The measuring rows under a scope: buttons for Run/Stop, Single and Fit, the
// pre-trigger share, the trigger level as a number to type, and Hold as
// reference / Clear reference; under them the scope's settings and readings
// as text. It follows the View's displayChanged() and reads the View only;
// its buttons do what the View's keys do.
//
// The acquisition line (state, time per division, trigger) is always shown
// whole, broken into more rows where the width is short; the channels' lines
// under it give way to a small window, and the readout's tooltip holds every
// line.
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
    // The text broken into rows no wider than `width` in this font: between
    // its parts (three spaces apart) first, then between words; a word wider
    // than the width has a row of its own.
    static QStringList wrapped(const QString &text, const QFontMetrics &metrics, int width);

    // What the readout holds now, a line each, with any lines that a small
    // window leaves out.
    QString text() const;

    // A line shown whole under the acquisition line while no channel in use
    // holds a sample, such as how to get some; none when empty.
    void setHint(const QString &hint);
    QString hint() const { return emptyHint; }

    QToolButton *runButton() const { return run; }
    QToolButton *singleButton() const { return singleShot; }
    QToolButton *fitButton() const { return fitAll; }
    QComboBox *preTriggerBox() const { return preTrigger; }
    // The level of the trigger that governs the readout's channel, in that
    // channel's unit; it sets the level when edited.
    QLineEdit *triggerLevelEdit() const { return level; }
    // Hold as reference, or Clear reference while one is held.
    QToolButton *referenceButton() const { return referenceToggle; }
    // The acquisition line as shown, in as many rows as its width needs.
    QLabel *stateLabel() const { return status; }

public slots:
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // refresh(), unless nothing it shows can have changed since.
    void on_view_displayChanged();
    // The level typed in, if it reads as a number; else the shown one back.
    void enterLevel();
    void showState();

    View *view;
    QToolButton *run;
    QToolButton *singleShot;
    QToolButton *fitAll;
    QComboBox *preTrigger;
    QLineEdit *level;
    QLabel *levelUnit;
    QToolButton *referenceToggle;
    QLabel *status;
    ReadoutLines *details;
    QString stateLine;
    QString emptyHint;
    // The hint while it shows.
    QString shownHint;
    // What the last refresh() read beyond the View's settings.
    struct Shown
    {
        quint64 settingsChanges = ~quint64(0);
        Acquisition state = Acquisition::Roll;
        bool canHold = false;
        bool empty = false; // no channel in use holds a sample: the hint shows
        bool operator==(const Shown &o) const
        {
            return settingsChanges == o.settingsChanges && state == o.state && canHold == o.canHold
                && empty == o.empty;
        }
    };
    Shown shown;
    Shown readShown() const;
};

} // namespace morlan::qt::scope

#endif // SCOPE_READOUT_H

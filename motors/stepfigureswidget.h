#ifndef STEPFIGURESWIDGET_H
#define STEPFIGURESWIDGET_H

#include "stepresponse.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

// The step-response figures of a motor window's held sweep, under its scope's
// readout, with a button that copies them as text. While a reference sweep is
// held its figures show beside the live ones, with the difference of each
// (live less reference). The copy names the motor, the PI gains last sent for
// it in this session and when the sweep was measured.
class StepFiguresWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StepFiguresWidget(QWidget *parent);

    void setMotor(int motor);
    // The gains last sent for the motor; a negative one is the board's own.
    // None sent: the board's own gains are in force.
    void setGains(float kp, float ki);

    // No sweep held: nothing to measure yet.
    void showWaiting();
    // The figures of a held sweep, or why it has none. The pre-trigger in %
    // of the screen, for what to do about a sweep without a step.
    void showFigures(const std::optional<morlan::qt::scope::StepFigures> &figures,
        morlan::qt::scope::StepResponse::Failure failure, int preTrigger);
    // Keeps the figures shown now as the reference's, until cleared.
    void holdReference();
    void clearReference();
    bool hasReference() const { return reference.has_value(); }

    // What the widget shows, a row a line, and what the copy button puts on
    // the clipboard: the figures one a line, or nothing.
    QString text() const;
    QString copyText() const;
    QToolButton *copyButton() const { return copy; }
    // How many rows the figures take: one (two for a sweep without a step),
    // or four with a reference.
    int rows() const;
    // How much taller than a row with the copy button its rows make it.
    int extraHeight() const;

private:
    struct Gains
    {
        bool sent = false;
        float kp = 0;
        float ki = 0;
    };
    // One measured sweep and what it was measured under.
    struct Sweep
    {
        std::optional<morlan::qt::scope::StepFigures> figures;
        QString message; // why there are no figures
        QDateTime measured;
        Gains gains;
    };

    void display();
    QString sweepText(const Sweep &sweep, const QString &title) const;
    static QString gainsText(const Gains &gains);
    QString differenceText() const;

    QLabel *line;
    QToolButton *copy;
    int motor = -1;
    Gains gains;
    Sweep live;
    std::optional<Sweep> reference;
    QStringList shownRows;
};

#endif // STEPFIGURESWIDGET_H

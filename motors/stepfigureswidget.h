#ifndef STEPFIGURESWIDGET_H
#define STEPFIGURESWIDGET_H

#include "stepresponse.h"

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

// The step-response figures of a motor window's held sweep, under its scope's
// readout, with a button that copies them as text.
class StepFiguresWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StepFiguresWidget(QWidget *parent);

    // No sweep held: nothing to measure yet.
    void showWaiting();
    // The figures of a held sweep, or that it holds no step.
    void showFigures(const std::optional<morlan::qt::scope::StepFigures> &figures);

    // The line shown, and what the copy button puts on the clipboard: the
    // figures one a line, or nothing.
    QString text() const;
    QString copyText() const { return copied; }
    QToolButton *copyButton() const { return copy; }

private:
    void display(const QString &text, const QString &figures);

    QLabel *line;
    QToolButton *copy;
    QString copied;
};

#endif // STEPFIGURESWIDGET_H

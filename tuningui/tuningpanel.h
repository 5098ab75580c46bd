#ifndef TUNINGPANEL_H
#define TUNINGPANEL_H

#include "motorresponse.h"
#include "motortuning.h"

#include <QDialog>
#include <QHash>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class BodePlot;
class StepPlot;
class TuningSession;

// The tuning panel of one motor at a time: identifies the motor from the
// session's last SampleHistory::SpanMs of its message A, suggests PI gains for
// a chosen λ with the step they predict, applies them through the session as
// the register panel's Set would, and sets the first step measured after them
// beside the prediction; saves and applies tuning files. Not modal: the
// board's messages keep coming while it shows.
class TuningPanel : public QDialog
{
    Q_OBJECT

public:
    TuningPanel(TuningSession *session, QWidget *parent);

    // Switches to the motor and identifies it anew.
    void setMotor(uint motor);
    uint motor() const { return m_motor; }
    // The active motor window's motor: the panel follows it until the user
    // chooses a motor in its selector.
    void followMotor(uint motor);
    bool isMotorChosen() const { return m_motorChosen; }
    // The board address that "apply on connect" stands for.
    void setBoardAddress(const QString &address);
    // The robot whose motors it tunes, before the motor in its title; none
    // for the local board.
    void setRobot(const QString &robot);

    const MotorTuning &tuning() const { return m_tuning; }
    const MotorResponse &response() const { return m_response; }

    // What Save… and Apply file… do with the file chosen; the outcome shows
    // under them.
    void saveFile(const QString &path);
    void applyFile(const QString &path);

public slots:
    // Identifies the motor from its samples now, or says why not.
    void identify();
    // Measures the motor's frequency response from its samples now, or says
    // why not.
    void measureResponse();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createIdentification(QWidget *parent, QVBoxLayout *column);
    void createSuggestion(QWidget *parent, QVBoxLayout *column);
    void createFiles(QWidget *parent, QVBoxLayout *column);
    void createStep(QWidget *parent, QVBoxLayout *column);
    void createResponse(QWidget *parent, QVBoxLayout *column);

    void on_lambda_changed();
    void on_apply_clicked();
    void on_save_clicked();
    void on_applyFile_clicked();
    void on_applyOnConnect_toggled(bool checked);
    void on_session_fileFinished(int request, const QString &error);

    void showIdentification();
    void showSuggestion();
    void showStep();
    void showResponse();
    void showOrigin();
    void showTitle();
    void showApplyOnConnect();
    void showFileMessage(const QString &text, bool error);
    void fitHeight();

    TuningSession *m_session;
    MotorTuning m_tuning;
    MotorResponse m_response;
    uint m_motor = 0;
    QComboBox *m_motorBox = nullptr;
    bool m_motorChosen = false;
    QString m_robot;
    QString m_address;
    // The session's file requests made here: true for applying.
    QHash<int, bool> m_fileRequests;
    bool m_monitoringOff = false;

    QLabel *m_state;
    QLabel *m_gain;
    QLabel *m_timeConstant;
    QLabel *m_deadTime;
    QLabel *m_friction;
    QLabel *m_nrmse;
    QLabel *m_samples;
    QLabel *m_controlRange;
    QLabel *m_residual;
    // The model check's verdict and its reasons.
    QLabel *m_check;
    QPushButton *m_identify;

    QButtonGroup *m_lambdaGroup;
    QDoubleSpinBox *m_lambda;
    QLabel *m_kp;
    QLabel *m_ki;
    QLabel *m_origin;
    // Ms, margins and jitter of the suggestion; why a doubtful model's
    // suggestion cannot be trusted.
    QLabel *m_robustness;
    QLabel *m_caveat;
    QPushButton *m_apply;
    // The suggestion's margins by the measurement, while there is one.
    QLabel *m_measuredVerdict;

    StepPlot *m_plot;
    // Step, rise, overshoot, settling, noise.
    QLabel *m_predicted[5];
    // The prediction with the limit off, beside the one with it on, while the
    // limit's state is not known.
    QLabel *m_predictedOff[5];
    QLabel *m_predictedHeader;
    QLabel *m_predictedOffHeader;
    QLabel *m_measured[5];
    QLabel *m_stepNote;

    BodePlot *m_bodePlot;
    QLabel *m_responseState;
    QPushButton *m_measure;
    // Band, Ms, gain margin, phase margin, resonances: measured and model.
    QLabel *m_responseMeasured[5];
    QLabel *m_responseModel[5];
    // Per λ choice (gentle, balanced, fast, free): its λ, model Ms, measured
    // Ms, gain margin, phase margin and verdict.
    QLabel *m_choiceFigures[4][6];

    QPushButton *m_save;
    QPushButton *m_applyFile;
    QCheckBox *m_applyOnConnect;
    QLabel *m_fileMessage;
};

#endif // TUNINGPANEL_H

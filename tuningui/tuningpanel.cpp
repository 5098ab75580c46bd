/*
 * Lets the user fit a model to one motor's recent samples, derive PI gains from it, send them, and
 * set prediction beside measurement. The session supplies samples, gains in force and file work;
 * the tuning object holds the model and the chosen λ; the response object holds the last frequency
 * measurement. Widgets are built first and then filled by the show functions, which read that
 * shared state afresh. A new identification runs all of them, a new λ leaves the identification
 * box alone, and changed gains redraw the origin line and the step. File requests end later, by
 * signal, and are matched by number.
 */
#include "tuningpanel.h"

#include "bodeplot.h"
#include "boardvalues.h"
#include "guardedfiledialog.h"
#include "samplehistory.h"
#include "stepfiguretext.h"
#include "stepplot.h"
#include "tuningfile.h"
#include "tuningsession.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

using morlan::qt::scope::StepFigures;
using morlan::qt::scope::StepFigureText;

namespace {

// These are the button ids in m_lambdaGroup, which on_lambda_changed turns into a preset. The
// table of choices in createResponse and showResponse lists the same four in the same order in
// arrays of its own, so a new choice has to be added there too.
enum LambdaChoice : int {
    GentleChoice,
    BalancedChoice,
    FastChoice,
    FreeChoice,
};

// One order serves the label arrays, the name and tooltip arrays in createStep and the lists that
// figureTexts returns. Moving a row means moving it in all of them, or a figure lands beside the
// wrong name.
enum FigureRow : int {
    StepRow,
    RiseRow,
    OvershootRow,
    SettlingRow,
    NoiseRow,
    figureRowCount,
};
// createStep and setTexts run up to figureRowCount over label arrays held by the panel, so a sixth
// row without larger arrays would index past their end.
static_assert(figureRowCount == 5, "TuningPanel holds a label per row and column");

// Stands wherever there is no value: valueLabel starts with it and setTexts fills missing rows
// with it.
const QString dash = QStringLiteral("\u2013");

// The 'g' format counts significant digits, not decimals, so a small ki keeps as many meaningful
// digits as a large kp. With four digits, 0.0123456 would read 0.01235, where four decimals would
// leave 0.0123.
QString gainText(double gain)
{
    return QString::number(gain, 'g', MotorTuning::SignificantDigits);
}

// With the band beside it where the noise widened it beyond the row's 2 %.
QString settlingText(const StepFigures &f)
{
    const QString text = StepFigureText::settling(f, QStringLiteral("ms"));
    // The 2 % is taken of the step's size, with abs so that a step downwards works alike. From
    // 1000 to 1500 rpm it is 10 rpm: a half width of 12 is written beside the time, one of 10 is
    // not. Written as a negated comparison, a half width that is not a number also gives the plain
    // text.
    if (!(f.bandHalfWidth
            > morlan::qt::scope::StepResponse::settlingBand * std::abs(f.finalValue - f.initialValue)))
        return text;
    return QStringLiteral("%1 (%2)").arg(text, StepFigureText::band(f, QStringLiteral("rpm")));
}

// As the scope writes them; the band beside the settling time, and the noise
// the figures are measured under (none: "–").
QStringList figureTexts(double from, double to, const std::optional<StepFigures> &figures)
{
    const QString step = QStringLiteral("%1 to %2 rpm")
                             .arg(QString::number(from, 'f', 0), QString::number(to, 'f', 0));
    // Without figures the list still has one entry per FigureRow, in that order. The step itself
    // stays readable, since its two speeds are known without any measurement on the curve.
    if (!figures) {
        const QString none = QString::fromLatin1(StepFigureText::NoOvershoot);
        return {step, QString::fromLatin1(StepFigureText::NotReached), none,
            QString::fromLatin1(StepFigureText::NotSettled), dash};
    }
    const StepFigures &f = *figures;
    const QString unit = QStringLiteral("rpm");
    const QString noise = StepFigureText::noise(f, unit);
    return {step, StepFigureText::rise(f, QStringLiteral("ms")), StepFigureText::overshoot(f),
        settlingText(f), noise.isEmpty() ? dash : noise};
}

// Why a figure is missing, for the tooltip of its column.
QString missingReason(const std::optional<StepFigures> &figures)
{
    return figures ? StepFigureText::notMeasurableReason(*figures, QStringLiteral("rpm")) : QString();
}

// Red that reads on the window's colour: dark on a light palette, light on a
// dark one.
QString warningStyle(const QPalette &palette)
{
    // Lightness runs from 0 to 255, so 128 splits dark windows from light ones. The palette is
    // read at the call; a label keeps its colour until its show function runs again.
    return palette.color(QPalette::Window).lightness() < 128 ? QStringLiteral("color: #ff8a80")
                                                             : QStringLiteral("color: #b00000");
}

// The parent owns the label. The name is copied into the object name, so a caller may pass a
// temporary buffer, as createStep does.
QLabel *valueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(dash, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Labels must hold figureRowCount entries. The list may be shorter: an empty one puts a dash in
// every row, and a single "waiting" fills the step row and leaves dashes in the other four.
void setTexts(QLabel *const *labels, const QStringList &texts)
{
    for (int row = 0; row < figureRowCount; ++row)
        labels[row]->setText(texts.value(row, dash));
}

} // namespace

// The session is kept as a plain pointer and not owned, so it has to outlive the panel's use of
// it. The widgets must all exist before setMotor(0) at the end, because that call writes to the
// labels, plots and buttons of every section.
TuningPanel::TuningPanel(TuningSession *session, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("tuningPanel"));
    setModal(false);

    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left, 0);
    columns->addLayout(right, 1);
    // The order of these calls is the order of the boxes in the left column, from identifying to
    // suggesting to saving.
    createIdentification(this, left);
    createSuggestion(this, left);
    createFiles(this, left);
    left->addStretch(1);
    // The step and the frequency response side by side as tabs, so that the
    // panel fits a laptop's screen.
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tuningTabs"));
    auto *stepPage = new QWidget(tabs);
    auto *stepColumn = new QVBoxLayout(stepPage);
    stepColumn->setContentsMargins(0, 0, 0, 0);
    createStep(stepPage, stepColumn);
    tabs->addTab(stepPage, tr("Set-point step"));
    auto *responsePage = new QWidget(tabs);
    auto *responseColumn = new QVBoxLayout(responsePage);
    responseColumn->setContentsMargins(0, 0, 0, 0);
    createResponse(responsePage, responseColumn);
    tabs->addTab(responsePage, tr("Frequency response"));
    right->addWidget(tabs, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Follows the active motor window until the user picks a motor here.
    m_motorBox = new QComboBox(this);
    m_motorBox->setObjectName(QStringLiteral("motorBox"));
    // Items are added in motor order, so an item's index is the motor's number; the handler below
    // and setMotor convert between them by a plain cast.
    for (uint motor = 0; motor < Board::motorCount; ++motor)
        m_motorBox->addItem(QStringLiteral("Motor %1").arg(motor));
    m_motorBox->setToolTip(
        tr("The motor tuned; the active motor window's until you choose one here"));
    // The activated signal comes from the user alone, not from setCurrentIndex. So setMotor can
    // move the box without being called again, and following the active window does not count as
    // the user's choice.
    connect(m_motorBox, &QComboBox::activated, this, [this](int index) {
        m_motorChosen = true;
        setMotor(uint(index));
    });
    auto *motorRow = new QHBoxLayout;
    motorRow->addWidget(new QLabel(tr("Motor:"), this));
    motorRow->addWidget(m_motorBox);
    motorRow->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    // Never smaller than its wrapped texts need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addLayout(motorRow);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);

    // Gains in force change neither the samples nor the model, so only the origin line and the
    // step are redrawn. The step needs it because its measured column, and whether the prediction
    // imitates the measured step, depend on the gains in force. Other motors' changes are ignored.
    connect(m_session, &TuningSession::gainsChanged, this, [this](uint motor) {
        if (motor == m_motor) {
            showOrigin();
            showStep();
        }
    });
    // Switching monitoring either way identifies anew: off empties the figures and explains why,
    // on tries whatever samples the history holds by then.
    connect(m_session, &TuningSession::monitoringChanged, this, [this](uint motor) {
        if (motor == m_motor)
            identify();
    });
    // The acceleration limit is one setting beside the motors' own, not one per motor, so no motor
    // is compared here.
    connect(m_session, &TuningSession::accelLimitChanged, this, &TuningPanel::showStep);
    connect(m_session, &TuningSession::currentFileChanged, this, &TuningPanel::showApplyOnConnect);
    connect(m_session, &TuningSession::fileFinished, this, &TuningPanel::on_session_fileFinished);

    // Runs the first identification and fills every label. It leaves m_motorChosen alone, so
    // followMotor may still move the panel to another motor.
    setMotor(0);
    showApplyOnConnect();
}

// Builds the box with dashes only; showIdentification writes the figures. The state line and the
// model check wrap, so their height depends on the width, which is what fitHeight later allows
// for.
void TuningPanel::createIdentification(QWidget *parent, QVBoxLayout *column)
{
    auto *group = new QGroupBox(tr("Identification"), parent);
    m_state = new QLabel(group);
    m_state->setObjectName(QStringLiteral("stateLabel"));
    m_state->setWordWrap(true);
    m_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_gain = valueLabel(group, "gainValue");
    m_timeConstant = valueLabel(group, "timeConstantValue");
    m_deadTime = valueLabel(group, "deadTimeValue");
    m_friction = valueLabel(group, "frictionValue");
    m_nrmse = valueLabel(group, "nrmseValue");
    m_samples = valueLabel(group, "samplesValue");
    m_controlRange = valueLabel(group, "controlRangeValue");
    m_residual = valueLabel(group, "residualValue");
    m_check = new QLabel(group);
    m_check->setObjectName(QStringLiteral("modelCheckLabel"));
    m_check->setWordWrap(true);
    m_check->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_check->setToolTip(
        tr("Whether the first-order model can be trusted: its residual against the noise, the "
           "two halves of the samples against each other, forward against reverse, the dead "
           "times that fit alike, a second lag tried on samples the fit did not see, control "
           "values that jump between samples, a coarse quantum, a residual that rings"));
    m_identify = new QPushButton(tr("Identify"), group);
    m_identify->setObjectName(QStringLiteral("identifyButton"));
    m_identify->setToolTip(tr("Identify the motor anew from the last %1 s of its message A")
                               .arg(SampleHistory::SpanMs / 1000));
    connect(m_identify, &QPushButton::clicked, this, &TuningPanel::identify);

    auto *form = new QFormLayout;
    // Name and value share one tooltip, so the explanation appears over either. The lambda
    // captures locals by reference and must not be kept beyond this function.
    auto addRow = [&](const QString &name, QLabel *value, const QString &tip) {
        auto *label = new QLabel(name, group);
        label->setToolTip(tip);
        value->setToolTip(tip);
        form->addRow(label, value);
    };
    addRow(tr("Gain K:"), m_gain, tr("The steady speed per unit of control value, friction aside"));
    addRow(tr("Time constant \u03c4:"), m_timeConstant,
        tr("The time the speed takes to cover 63 % of a step of its target"));
    addRow(tr("Dead time:"), m_deadTime,
        tr("Whole ms between a control value and its first effect on the speed"));
    addRow(tr("Friction:"), m_friction, tr("The control value that just overcomes friction"));
    addRow(tr("Fit (NRMSE):"), m_nrmse,
        tr("The model's speed, simulated from the measured control values alone, against the "
           "measured speed: RMS error over the measured speed's standard deviation. 0 is a "
           "perfect fit; 1 says no more than the mean speed; above 0.5 it is refused"));
    addRow(tr("Samples:"), m_samples, tr("The samples compared and their mean spacing"));
    addRow(tr("Control value:"), m_controlRange,
        tr("The excitation: the lowest and highest control value in the samples"));
    addRow(tr("Residual:"), m_residual,
        tr("The RMS of the measured speed less the model's, against the noise on the measured "
           "speed: a model that fits leaves no more than the noise"));

    auto *layout = new QVBoxLayout(group);
    layout->addWidget(m_state);
    layout->addLayout(form);
    layout->addWidget(m_check);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_identify);
    layout->addLayout(row);
    column->addWidget(group);
}

// Builds the λ choice, the gains, their judgement and the Apply button. Both ways of choosing λ,
// button and box, end in on_lambda_changed; showSuggestion then decides what is enabled and
// visible.
void TuningPanel::createSuggestion(QWidget *parent, QVBoxLayout *column)
{
    auto *group = new QGroupBox(tr("Suggested PI gains"), parent);
    m_lambdaGroup = new QButtonGroup(group);
    const struct
    {
        int id;
        QString text;
        QString tip;
    } choices[] = {
        {GentleChoice, tr("Gentle"),
            tr("\u03bb = \u03c4: the closed loop as fast as the motor alone")},
        {BalancedChoice, tr("Balanced"), tr("\u03bb = \u03c4/2")},
        {FastChoice, tr("Fast"), tr("\u03bb = \u03c4/3")},
        {FreeChoice, tr("Free:"), tr("\u03bb as you enter it")},
    };
    auto *choiceRow = new QHBoxLayout;
    for (const auto &choice : choices) {
        auto *button = new QRadioButton(choice.text, group);
        button->setToolTip(choice.tip);
        m_lambdaGroup->addButton(button, choice.id);
        choiceRow->addWidget(button);
    }
    // Checking a button from code emits no idClicked, so nothing tells m_tuning about it. The
    // tuning object's own starting preset therefore has to agree with the button checked here.
    m_lambdaGroup->button(BalancedChoice)->setChecked(true);
    m_lambda = new QDoubleSpinBox(group);
    m_lambda->setObjectName(QStringLiteral("lambdaBox"));
    m_lambda->setDecimals(1);
    // The lower bound keeps a free λ above zero. The rule divides by λ plus dead time, which would
    // be zero for λ = 0 on a motor without dead time.
    m_lambda->setRange(0.1, StepPredictor::MaximumMs);
    m_lambda->setSuffix(tr(" ms"));
    m_lambda->setToolTip(tr("The closed loop's time constant \u03bb"));
    choiceRow->addWidget(m_lambda);
    choiceRow->addStretch(1);
    // idClicked reports clicks only, while valueChanged also fires when code sets the box. That is
    // why showSuggestion blocks the box's signals before writing a preset's λ into it.
    connect(m_lambdaGroup, &QButtonGroup::idClicked, this, &TuningPanel::on_lambda_changed);
    connect(m_lambda, &QDoubleSpinBox::valueChanged, this, &TuningPanel::on_lambda_changed);

    m_kp = valueLabel(group, "kpValue");
    m_ki = valueLabel(group, "kiValue");
    m_origin = new QLabel(group);
    m_origin->setObjectName(QStringLiteral("originLabel"));
    m_origin->setWordWrap(true);
    m_robustness = new QLabel(group);
    m_robustness->setObjectName(QStringLiteral("robustnessLabel"));
    m_robustness->setWordWrap(true);
    m_robustness->setToolTip(
        tr("The board's 1 ms loop on the model under these gains: Ms, the peak of its "
           "sensitivity (above %1 marked), its gain and phase margin, and the control value's "
           "jitter (standard deviation) from the measured speed's noise. Margins from a model "
           "see only what the model holds: a resonance the samples did not excite is in "
           "neither; the Bode view measures it")
            .arg(LoopRobustness::MaximumPeakSensitivity));
    m_caveat = new QLabel(group);
    m_caveat->setObjectName(QStringLiteral("caveatLabel"));
    m_caveat->setWordWrap(true);
    m_caveat->hide();
    m_measuredVerdict = new QLabel(group);
    m_measuredVerdict->setObjectName(QStringLiteral("measuredVerdict"));
    m_measuredVerdict->setWordWrap(true);
    m_measuredVerdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_measuredVerdict->hide();
    m_apply = new QPushButton(tr("Apply"), group);
    m_apply->setObjectName(QStringLiteral("applyButton"));
    connect(m_apply, &QPushButton::clicked, this, &TuningPanel::on_apply_clicked);

    auto *form = new QFormLayout;
    form->addRow(tr("\u03bb:"), choiceRow);
    // With τ = 100 ms, K = 2, a dead time of 5 ms and λ = 50 ms, kp = 100 / (2 × 55) = 0.909 and
    // ki = 0.909 / 100 = 0.00909. A larger λ lowers both gains, which is why the messages of this
    // box advise it when the gains are too high.
    const QString rule
        = tr("The lambda rule: kp = \u03c4 / (K (\u03bb + dead time)), ki = kp / \u03c4 "
             "per 1 ms step");
    auto *kpLabel = new QLabel(tr("kp:"), group);
    auto *kiLabel = new QLabel(tr("ki:"), group);
    for (QLabel *label : {kpLabel, kiLabel, m_kp, m_ki})
        label->setToolTip(rule);
    form->addRow(kpLabel, m_kp);
    form->addRow(kiLabel, m_ki);

    auto *layout = new QVBoxLayout(group);
    layout->addLayout(form);
    layout->addWidget(m_robustness);
    layout->addWidget(m_caveat);
    layout->addWidget(m_origin);
    layout->addWidget(m_measuredVerdict);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_apply);
    layout->addLayout(row);
    column->addWidget(group);
}

// Saving and applying only start here and report through m_fileMessage when the session finishes.
// The check box gets no text yet; showApplyOnConnect writes it, as it names the file and the
// address.
void TuningPanel::createFiles(QWidget *parent, QVBoxLayout *column)
{
    auto *group = new QGroupBox(tr("Tuning file"), parent);
    m_save = new QPushButton(tr("Save\u2026"), group);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setToolTip(tr("Save the register settings the tool has set, with the step figures "
                          "last measured with the gains"));
    m_applyFile = new QPushButton(tr("Apply file\u2026"), group);
    m_applyFile->setObjectName(QStringLiteral("applyFileButton"));
    m_applyFile->setToolTip(tr("Send the settings of a tuning file, as the register panel would"));
    m_applyOnConnect = new QCheckBox(group);
    m_applyOnConnect->setObjectName(QStringLiteral("applyOnConnectBox"));
    m_fileMessage = new QLabel(group);
    m_fileMessage->setObjectName(QStringLiteral("fileMessage"));
    m_fileMessage->setWordWrap(true);
    m_fileMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fileMessage->hide();
    connect(m_save, &QPushButton::clicked, this, &TuningPanel::on_save_clicked);
    connect(m_applyFile, &QPushButton::clicked, this, &TuningPanel::on_applyFile_clicked);
    // The toggled signal fires for changes made by code as well as by the user, so
    // showApplyOnConnect has to block it while it sets the box.
    connect(m_applyOnConnect, &QCheckBox::toggled, this, &TuningPanel::on_applyOnConnect_toggled);

    auto *layout = new QVBoxLayout(group);
    auto *row = new QHBoxLayout;
    row->addWidget(m_save);
    row->addWidget(m_applyFile);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(m_applyOnConnect);
    layout->addWidget(m_fileMessage);
    column->addWidget(group);
}

// Builds the plot and a table with three columns of figures. The second, with the limit off, is
// always built, and showStep hides it when the limit's state is known.
void TuningPanel::createStep(QWidget *parent, QVBoxLayout *column)
{
    auto *group = new QGroupBox(tr("Set-point step"), parent);
    m_plot = new StepPlot(group);
    m_plot->setObjectName(QStringLiteral("stepPlot"));

    auto *grid = new QGridLayout;
    const QString names[figureRowCount] = {tr("Step:"), tr("Rise time 10-90 %:"),
        tr("Overshoot:"), tr("Settling time 2 %:"), tr("Noise:")};
    const char *predictedNames[figureRowCount] = {"predictedStep", "predictedRise",
        "predictedOvershoot", "predictedSettling", "predictedNoise"};
    const char *measuredNames[figureRowCount] = {"measuredStep", "measuredRise",
        "measuredOvershoot", "measuredSettling", "measuredNoise"};
    const QString rowTips[figureRowCount] = {QString(), QString(),
        tr("The response's largest excursion beyond the new set-point, in % of the step; 0 "
           "where it is no larger than the noise left after averaging"),
        tr("From the step until the response stays within the band: ±2 % of the step, or "
           "the noise's 3σ (or its quantum) where that is wider, given beside the figure"),
        tr("The measured speed's noise: its robust σ, its quantum where the values are "
           "quantised, and how many samples the response is averaged over. The prediction is "
           "measured under the same noise")};
    m_predictedHeader = new QLabel(tr("<b>Predicted</b>"), group);
    m_predictedHeader->setObjectName(QStringLiteral("predictedHeader"));
    m_predictedHeader->setToolTip(
        tr("The identified model under the suggested gains with the board's controller, "
           "measured as the scope measures a step"));
    m_predictedOffHeader = new QLabel(tr("<b>Predicted, limit off</b>"), group);
    m_predictedOffHeader->setToolTip(
        tr("The board does not report its acceleration limit, and the tool has not sent it in "
           "this session: its state is not known, so both are predicted"));
    auto *measuredHeader = new QLabel(tr("<b>Measured</b>"), group);
    measuredHeader->setToolTip(
        tr("The first set-point step of the motor's message A after the gains were set, "
           "measured as the scope measures a step"));
    grid->addWidget(m_predictedHeader, 0, 1);
    grid->addWidget(m_predictedOffHeader, 0, 2);
    grid->addWidget(measuredHeader, 0, 3);
    for (int row = 0; row < figureRowCount; ++row) {
        auto *name = new QLabel(names[row], group);
        name->setToolTip(rowTips[row]);
        grid->addWidget(name, row + 1, 0);
        m_predicted[row] = valueLabel(group, predictedNames[row]);
        // The name joins the row's own with a suffix, such as "predictedRiseLimitOff", so the two
        // predicted columns can be told apart. The joined buffer lives until the end of this
        // statement, long enough for valueLabel to copy it.
        m_predictedOff[row] = valueLabel(
            group, (QByteArray(predictedNames[row]) + "LimitOff").constData());
        m_measured[row] = valueLabel(group, measuredNames[row]);
        grid->addWidget(m_predicted[row], row + 1, 1);
        grid->addWidget(m_predictedOff[row], row + 1, 2);
        grid->addWidget(m_measured[row], row + 1, 3);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    m_stepNote = new QLabel(group);
    m_stepNote->setObjectName(QStringLiteral("stepNote"));
    m_stepNote->setWordWrap(true);

    auto *layout = new QVBoxLayout(group);
    layout->addWidget(m_plot, 1);
    layout->addLayout(grid);
    layout->addWidget(m_stepNote);
    column->addWidget(group, 1);
}

// The motor must be below Board::motorCount, since it later picks an entry of the settings' motors
// with no range check in this class. The λ choice is kept from one motor to the next.
void TuningPanel::setMotor(uint motor)
{
    m_motor = motor;
    // Comes before identify, which ends in showResponse: otherwise the former motor's measured
    // response would be compared with the new motor's model.
    m_response.clear();
    m_motorBox->setCurrentIndex(int(motor));
    showTitle();
    identify();
}

void TuningPanel::setRobot(const QString &robot)
{
    m_robot = robot;
    showTitle();
}

void TuningPanel::showTitle()
{
    const QString title = tr("Tuning: Motor %1").arg(m_motor);
    // With a robot named R1 and motor 2 the title reads "R1 – Tuning: Motor 2"; without a robot it
    // begins at "Tuning".
    setWindowTitle(m_robot.isEmpty() ? title : m_robot + QStringLiteral(" \u2013 ") + title);
}

void TuningPanel::followMotor(uint motor)
{
    // The second test matters because setMotor discards the measured response. Activating a window
    // of the motor already shown must not cost the user that measurement.
    if (!m_motorChosen && motor != m_motor)
        setMotor(motor);
}

// An empty address means no board is known; the check box is then disabled, since a stored file
// belongs to an address. The address also goes into saved files and into the message after a file
// was applied.
void TuningPanel::setBoardAddress(const QString &address)
{
    if (m_address == address)
        return;
    m_address = address;
    showApplyOnConnect();
}

// Takes the samples anew and redraws every section. The order counts: showSuggestion puts a
// preset's λ in the box, and showResponse reads that box for its Free row. A measured response is
// kept and compared with the new model.
void TuningPanel::identify()
{
    m_monitoringOff = !m_session->isMonitoring(m_motor);
    // With monitoring off an empty list is passed, so that samples still in the history from
    // before do not yield a model that looks current.
    m_tuning.identify(
        m_monitoringOff ? QList<Board::MotorSample>() : m_session->history().samples(int(m_motor)));
    showIdentification();
    showSuggestion();
    showStep();
    showResponse();
}

// fitHeight does nothing while the window is hidden, so texts written before it is shown are given
// their room here.
void TuningPanel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitHeight();
}

void TuningPanel::fitHeight()
{
    // A window's minimum size leaves out how tall its wrapped texts grow at
    // its width.
    const int needed = layout()->totalHeightForWidth(width());
    // The window only grows, and its width stays. If 760 pixels are needed, a height of 700
    // becomes 760, while 800, perhaps set by the user, is left alone.
    if (isVisible() && height() < needed)
        resize(width(), needed);
}

// Writes one sentence on how the identification went, then either dashes or the model's figures.
// The refusal, the stretch and the model itself are read only in the states they belong to.
void TuningPanel::showIdentification()
{
    const int spanS = SampleHistory::SpanMs / 1000;
    const bool identified = m_tuning.state() == MotorTuning::State::Identified;
    // Asked first, because identify passed no samples in this case. The state alone would tell of
    // missing data and send the user to run the motor, which would not help while nothing arrives.
    if (m_monitoringOff) {
        m_state->setText(tr("Monitoring of motor %1 is off, so none of its samples arrive. "
                            "Switch it on in the register panel (tab Motor %1, Motor "
                            "Monitoring: On), let the motor run through a few set-point steps "
                            "for %2 s, then press Identify.")
                             .arg(m_motor)
                             .arg(spanS));
    } else if (m_tuning.state() == MotorTuning::State::TooLittleData) {
        m_state->setText(tr("Too little data: %1 samples of motor %2 in the last %3 s; the fit "
                            "needs at least %4. Let the motor run through a few set-point "
                            "steps, then press Identify.")
                             .arg(m_tuning.sampleCount())
                             .arg(m_motor)
                             .arg(spanS)
                             .arg(MotorIdentifier::MinimumSamples));
    } else if (m_tuning.state() == MotorTuning::State::Refused) {
        m_state->setText(tr("Not identified from the last %1 s of motor %2: %3.")
                             .arg(spanS)
                             .arg(m_motor)
                             .arg(m_tuning.refusal()));
    } else if (m_tuning.stretchIsPart()) {
        // The stretch is kept in ms and shown in seconds with one decimal: 7400 ms gives "7.4 s".
        // The full span is named beside it so that the shorter base of the fit is visible.
        m_state->setText(tr("Identified from %1 s of motor %2's message A, the longest stretch "
                            "of the last %3 s without a gap.")
                             .arg(double(m_tuning.stretchMs()) / 1000, 0, 'f', 1)
                             .arg(m_motor)
                             .arg(spanS));
    } else {
        m_state->setText(
            tr("Identified from the last %1 s of motor %2's message A.").arg(spanS).arg(m_motor));
    }
    // Figures of an earlier fit would otherwise stay under a message saying there is none. The
    // return also keeps the code below from reading a model that was not found.
    if (!identified) {
        for (QLabel *label : {m_gain, m_timeConstant, m_deadTime, m_friction, m_nrmse, m_samples,
                 m_controlRange, m_residual})
            label->setText(dash);
        m_check->clear();
        m_check->hide();
        return;
    }
    const Identification &id = m_tuning.identification();
    const ModelCheck &check = id.check;
    // Each figure with its uncertainty, about 95 %.
    m_gain->setText(tr("%1 \u00b1 %2 rpm per unit")
                        .arg(id.model.gainRpmPerUnit(), 0, 'f', 2)
                        .arg(check.gainUncertainty, 0, 'f', 2));
    m_timeConstant->setText(tr("%1 \u00b1 %2 ms")
                                .arg(id.model.timeConstantMs(), 0, 'f', 1)
                                .arg(check.timeConstantUncertaintyMs, 0, 'f', 1));
    // Equal bounds mean that one dead time alone fits, and it stands by itself. With a best value
    // of 3 ms and bounds 2 and 4 the text is "3 ms (2 to 4 fit alike)".
    m_deadTime->setText(check.deadTimeLowMs == check.deadTimeHighMs
            ? tr("%1 ms").arg(id.model.deadTimeMs())
            : tr("%1 ms (%2 to %3 fit alike)")
                  .arg(id.model.deadTimeMs())
                  .arg(check.deadTimeLowMs)
                  .arg(check.deadTimeHighMs));
    m_residual->setText(tr("%1 rpm RMS, noise \u03c3 %2 rpm")
                            .arg(check.residualRmsRpm, 0, 'f', 2)
                            .arg(id.speedNoise.sigma, 0, 'f', 2));
    // The label is given rich text for the bold verdict and the line breaks. The inserted texts
    // are escaped first, as a "<" in a comparison would otherwise be read as the start of a tag.
    QStringList lines {QStringLiteral("<b>%1</b>").arg(check.verdictText().toHtmlEscaped())};
    for (const ModelCheck::Warning &warning : check.warnings)
        lines << QStringLiteral("warning: ") + warning.text.toHtmlEscaped();
    m_check->setText(lines.join(QStringLiteral("<br>")));
    // The empty style matters as much as the red: the label is reused, and a model that fits must
    // not keep the colour of the one before.
    m_check->setStyleSheet(check.fits() ? QString() : warningStyle(palette()));
    m_check->show();
    m_friction->setText(tr("%1 (control value)").arg(id.model.frictionUnits(), 0, 'f', 1));
    m_nrmse->setText(QString::number(id.nrmse, 'f', 3));
    m_samples->setText(tr("%1, every %2 ms").arg(id.samplesUsed).arg(id.samplePeriodMs, 0, 'f', 2));
    m_controlRange->setText(tr("%1 to %2").arg(id.controlMin).arg(id.controlMax));
}

// Serves the button group and the box alike by reading both widgets instead of the signals'
// arguments. The samples have not changed, so the model stays and only what follows from λ is
// redrawn.
void TuningPanel::on_lambda_changed()
{
    const int choice = m_lambdaGroup->checkedId();
    switch (choice) {
    case GentleChoice:
        m_tuning.setPreset(GainSuggestion::Preset::Gentle);
        break;
    case BalancedChoice:
        m_tuning.setPreset(GainSuggestion::Preset::Balanced);
        break;
    case FastChoice:
        m_tuning.setPreset(GainSuggestion::Preset::Fast);
        break;
    // Taken for the free choice, and also if no button were checked, when checkedId gives -1. In a
    // preset the box is disabled, so the user can type a value only when Free is chosen.
    default:
        m_tuning.setFreeLambdaMs(m_lambda->value());
        break;
    }
    showSuggestion();
    showStep();
    showResponse();
}

// Shows λ, gains, margins and caveat for the current model, and decides whether Apply may be
// pressed. Without a model it clears them, but still shows the gains in force, which do not depend
// on a fit.
void TuningPanel::showSuggestion()
{
    const bool identified = m_tuning.state() == MotorTuning::State::Identified;
    // The tuning object returns no preset when λ was entered freely. Only then does the box belong
    // to the user; otherwise it merely displays.
    const bool free = !m_tuning.preset();
    m_lambda->setEnabled(free);
    if (!free) {
        // Shows the preset's λ without taking it for a free one.
        const QSignalBlocker blocker(m_lambda);
        // The box shows one decimal, so it is a display and not the source of a preset's gains.
        // For τ = 62.6 ms the Fast choice gives 20.87 ms and the box shows 20.9.
        if (identified)
            m_lambda->setValue(m_tuning.lambdaMs());
        else
            m_lambda->clear();
    }
    if (!identified) {
        m_robustness->clear();
        m_caveat->hide();
        m_kp->setText(dash);
        m_ki->setText(dash);
        m_apply->setEnabled(false);
        m_apply->setToolTip(tr("Identify the motor first"));
        showOrigin();
        return;
    }
    // on_apply_clicked asks the same gains() again, so what is sent belongs to the model and λ
    // shown here.
    const PiGains gains = m_tuning.gains();
    m_kp->setText(gainText(gains.kp));
    m_ki->setText(gainText(gains.ki));
    const LoopRobustness robustness = m_tuning.robustness();
    QString robust = tr("On the model: %1; control jitter from noise \u00b1%2")
                         .arg(robustness.marginsText())
                         .arg(robustness.controlJitter, 0, 'f', 1);
    // Two cases are marked. A stable loop with a high Ms works with little margin, so the limit is
    // quoted; for an unstable one that comparison says nothing, and only the advice to enlarge λ
    // is given.
    if (robustness.marked())
        robust += robustness.stable
            ? tr(". Ms above %1: little margin, a larger \u03bb is safer")
                  .arg(LoopRobustness::MaximumPeakSensitivity)
            : tr(": choose a larger \u03bb");
    m_robustness->setText(robust);
    m_robustness->setStyleSheet(
        robustness.marked() ? warningStyle(palette()) : QString());
    // An empty caveat means there is none, and the label disappears. Otherwise the text completes
    // "This suggestion is …", so suggestionCaveat has to return words that fit that sentence.
    const QString caveat = m_tuning.identification().check.suggestionCaveat();
    m_caveat->setText(caveat.isEmpty() ? QString() : tr("This suggestion is %1.").arg(caveat));
    m_caveat->setStyleSheet(warningStyle(palette()));
    m_caveat->setVisible(!caveat.isEmpty());
    // The register panel's boxes hold no more.
    const bool fits = gains.kp > 0 && gains.ki > 0 && gains.kp <= TuningFile::MaximumGain
        && gains.ki <= TuningFile::MaximumGain;
    // The limit itself is accepted, zero is not. Gains that are negative or not a number fail the
    // comparisons as well and leave the button off.
    m_apply->setEnabled(fits);
    m_apply->setToolTip(fits
            ? tr("Send kp and ki to motor %1, as the register panel's Set does").arg(m_motor)
            : tr("Beyond the register panel's range of 0 to %1: choose a larger \u03bb")
                  .arg(double(TuningFile::MaximumGain)));
    showOrigin();
}

// Shows what the session holds as in force on the motor, which may differ from the suggestion
// above it until Apply is pressed.
void TuningPanel::showOrigin()
{
    const SessionSettings &settings = m_session->settings();
    const std::optional<TuningSettings::Gains> &gains = settings.settings().motors[m_motor].gains;
    // Both conditions are needed: gains may be absent although an origin is recorded, and they are
    // dereferenced below. The origin's text alone then completes the sentence.
    if (settings.origin(m_motor) == SessionSettings::Origin::NotSet || !gains) {
        m_origin->setText(
            tr("In force on motor %1: %2").arg(m_motor).arg(settings.originText(m_motor)));
        return;
    }
    // The motor number is filled in first, then the three strings in a single pass. A percent sign
    // inside the origin's text is therefore not taken for another placeholder.
    m_origin->setText(
        tr("In force on motor %1: kp %2, ki %3, %4")
            .arg(m_motor)
            .arg(gainText(gains->kp), gainText(gains->ki), settings.originText(m_motor)));
}

// Fills the plot, the predicted and measured columns and the note below. The two halves are
// independent: a measured step is shown without a model, and a prediction without a measurement.
void TuningPanel::showStep()
{
    const SessionSettings &settings = m_session->settings();
    const TuningSettings::Motor &inForce = settings.settings().motors[m_motor];
    const std::optional<MeasuredStep> measured = m_session->measuredStep(m_motor);
    const bool identified = m_tuning.state() == MotorTuning::State::Identified;
    // The limit as last sent, or as it was when the step was measured; not
    // known before either: then both states, side by side.
    const std::optional<bool> knownAccel
        = measured && measured->accelLimit ? measured->accelLimit : m_session->knownAccelLimit();
    // If the limit is not known, the first column takes the "on" case and the second shows "off".
    // If it was sent as off, knownAccel holds false, accel becomes false, and one column shows
    // that case alone.
    const bool accel = knownAccel.value_or(true);
    m_predictedHeader->setText(knownAccel ? tr("<b>Predicted</b>") : tr("<b>Predicted, limit on</b>"));
    m_predictedOffHeader->setVisible(!knownAccel);
    for (QLabel *label : m_predictedOff)
        label->setVisible(!knownAccel);

    QString predictedNote;
    if (identified) {
        // For the comparison with the gains in force these are narrowed to float. A value such as
        // 0.1 differs between double and float, so comparing unconverted would miss a match even
        // right after Apply.
        const PiGains suggested = m_tuning.gains();
        // The measured step predicted, when the gains in force are the
        // suggestion: so that the two columns compare like with like.
        const bool sameGains = inForce.gains && float(suggested.kp) == inForce.gains->kp
            && float(suggested.ki) == inForce.gains->ki;
        // If a step from 1000 to 1500 rpm was measured with the suggested gains, exactly that step
        // is predicted, with its noise. With other gains in force, or nothing measured, the tuning
        // object picks the step itself.
        const PredictedStep predicted = measured && sameGains
            ? m_tuning.predictedStep(suggested, measured->figures.initialValue,
                measured->figures.finalValue, accel, measured->figures.noise)
            : m_tuning.predictedStep(accel);
        // As the samples come: at the measured step's rate, or the
        // identification's, so that band and averaging are the measured ones.
        const std::optional<morlan::qt::scope::MeasurementNoise> noise
            = measured ? std::optional(measured->figures.noise) : std::nullopt;
        // The measured period counts only when it is above zero; otherwise the identification's
        // spacing is used, which exists because this branch requires an identified motor.
        const double periodMs = measured && measured->figures.samplePeriod > 0
            ? measured->figures.samplePeriod
            : m_tuning.identification().samplePeriodMs;
        // May come back empty, when the response gives no figures. figureTexts then writes its
        // placeholders and missingReason an empty tooltip, which also removes an older one.
        const std::optional<StepFigures> figures = m_tuning.figuresAt(predicted, periodMs, noise);
        setTexts(m_predicted, figureTexts(predicted.fromRpm, predicted.toRpm, figures));
        m_predicted[SettlingRow]->setToolTip(missingReason(figures));
        m_plot->setPredicted(predicted.setPoint, predicted.speed);
        if (knownAccel) {
            predictedNote = tr("Predicted for the suggested gains with the acceleration limit "
                               "%1, as last sent in this session.")
                                .arg(accel ? tr("on") : tr("off"));
        } else {
            // Uses the same gains, start and end as the first column, so that the two columns show
            // one step with and without the limit.
            const PredictedStep off = m_tuning.predictedStep(
                suggested, predicted.fromRpm, predicted.toRpm, false, noise);
            setTexts(m_predictedOff,
                figureTexts(off.fromRpm, off.toRpm, m_tuning.figuresAt(off, periodMs, noise)));
            predictedNote = tr("The acceleration limit has not been sent in this session and "
                               "the board does not report it: predicted with it on (as the "
                               "board starts) and off.");
        }
    } else {
        // Removes figures and curve of an earlier model; without this they would stay beside a
        // measurement they have nothing to do with.
        setTexts(m_predicted, {});
        setTexts(m_predictedOff, {});
        m_plot->setPredicted({}, {});
    }

    QString measuredNote;
    const SessionSettings::Origin origin = settings.origin(m_motor);
    // Four cases in falling order of worth: a step measured in this session, figures stored in the
    // loaded file, gains set but no step yet, and no gains set at all.
    if (measured) {
        setTexts(m_measured,
            figureTexts(
                measured->figures.initialValue, measured->figures.finalValue, measured->figures));
        m_measured[SettlingRow]->setToolTip(missingReason(measured->figures));
        m_plot->setMeasured(measured->setPoint, measured->speed);
        measuredNote = tr("Measured: the first set-point step of motor %1 after its gains were "
                          "%2, from its message A.")
                           .arg(m_motor)
                           .arg(settings.originText(m_motor));
    } else {
        m_plot->setMeasured({}, {});
        // The file's figures count only while the gains in force came from that file, as they were
        // measured with those gains. Only figures are used, not curves, so the measured plot stays
        // empty.
        if (inForce.measuredStep && origin == SessionSettings::Origin::Loaded) {
            const StepFigures &f = *inForce.measuredStep;
            setTexts(m_measured, figureTexts(f.initialValue, f.finalValue, f));
            measuredNote = tr("Measured: as the file holds it for these gains, until the next "
                              "set-point step.");
        } else if (origin != SessionSettings::Origin::NotSet) {
            // A list of one entry: "waiting" goes to the step row and setTexts puts dashes in the
            // rest.
            setTexts(m_measured, {tr("waiting")});
            measuredNote = tr("Measured: waiting for the first set-point step of motor %1 since "
                              "its gains were %2; keep its monitoring on.")
                               .arg(m_motor)
                               .arg(settings.originText(m_motor));
        } else {
            setTexts(m_measured, {});
            measuredNote
                = tr("Measured: after Apply, the first set-point step of motor %1.").arg(m_motor);
        }
    }
    m_stepNote->setText(
        predictedNote.isEmpty() ? measuredNote : predictedNote + QLatin1Char(' ') + measuredNote);
    // The note may now wrap to more lines than before, so the window's height is checked again.
    fitHeight();
}

// Sends only; the panel redraws through the session's gainsChanged signal, so it shows what the
// session recorded and not what was clicked.
void TuningPanel::on_apply_clicked()
{
    if (m_tuning.state() != MotorTuning::State::Identified)
        return;
    m_session->applyGains(m_motor, m_tuning.gains());
}

void TuningPanel::on_save_clicked()
{
    // The suggested name carries the time down to the second, so saves made at different moments
    // do not propose the same file.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("qx31-%1.qx31tuning")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString path = GuardedFileDialog::getSaveFileName(
        this, tr("Save Tuning File"), suggested, tr("Tuning files (*.qx31tuning);;All files (*)"));
    // An empty path means the dialog was cancelled; nothing is started and the last message stays.
    if (!path.isEmpty())
        saveFile(path);
}

void TuningPanel::on_applyFile_clicked()
{
    const QString path = GuardedFileDialog::getOpenFileName(this, tr("Apply Tuning File"),
        QDir::homePath(), tr("Tuning files (*.qx31tuning);;All files (*)"));
    if (!path.isEmpty())
        applyFile(path);
}

// Starts the write and remembers its number; the result arrives in on_session_fileFinished. The
// session must not finish the request within this call: the number would not yet be in the map,
// and "Saving to" would stay on display.
void TuningPanel::saveFile(const QString &path)
{
    m_fileRequests[m_session->saveFile(path, m_address)] = false;
    showFileMessage(tr("Saving to %1…").arg(QDir::toNativeSeparators(path)), false);
}

void TuningPanel::applyFile(const QString &path)
{
    // The flag tells the two kinds of request apart once they finish: true for applying, false for
    // saving. Several may be under way, each with its own entry.
    m_fileRequests[m_session->applyFile(path)] = true;
    showFileMessage(tr("Reading %1…").arg(QDir::toNativeSeparators(path)), false);
}

void TuningPanel::on_session_fileFinished(int request, const QString &error)
{
    // The session may also serve requests started elsewhere, such as the reading of a stored file
    // on connection. Their numbers are not in the map and are passed over.
    const auto it = m_fileRequests.constFind(request);
    if (it == m_fileRequests.cend())
        return;
    // Copied before erase, because the iterator is no longer valid afterwards. Erasing at once
    // also means that a request is reported a single time.
    const bool applying = it.value();
    m_fileRequests.erase(it);
    if (!error.isEmpty()) {
        showFileMessage(applying ? tr("Not applied, nothing was sent: %1").arg(error)
                                 : tr("Not saved: %1").arg(error),
            true);
        return;
    }
    const QString path = QDir::toNativeSeparators(m_session->currentFile());
    // Without an address the message names the file alone instead of a board that is not known.
    showFileMessage(applying
            ? (m_address.isEmpty() ? tr("Applied %1").arg(path)
                                   : tr("Applied %1 to the board at %2").arg(path, m_address))
            : tr("Saved to %1").arg(path),
        false);
}

// The style is set on every call, so a success after a failure loses the red. The label stays
// visible from the first message on, which is why the height is checked.
void TuningPanel::showFileMessage(const QString &text, bool error)
{
    m_fileMessage->setText(text);
    m_fileMessage->setStyleSheet(error ? warningStyle(palette()) : QString());
    m_fileMessage->show();
    fitHeight();
}

// Ticking stores the current file for this address; unticking stores an empty path, which
// showApplyOnConnect reads as nothing stored. The box is then rebuilt from the settings, so it
// shows what is stored and not merely what was clicked.
void TuningPanel::on_applyOnConnect_toggled(bool checked)
{
    if (m_address.isEmpty())
        return;
    TuningSession::setApplyOnConnectFile(m_address, checked ? m_session->currentFile() : QString());
    showApplyOnConnect();
}

void TuningPanel::showApplyOnConnect()
{
    const QString stored = TuningSession::applyOnConnectFile(QSettings(), m_address);
    const QString file = stored.isEmpty() ? m_session->currentFile() : stored;
    // Without this, setChecked would emit toggled, and on_applyOnConnect_toggled would write the
    // settings and call this function again.
    const QSignalBlocker blocker(m_applyOnConnect);
    m_applyOnConnect->setChecked(!stored.isEmpty());
    // Both halves of the entry are needed, the address it is stored under and the file to store.
    m_applyOnConnect->setEnabled(!m_address.isEmpty() && !file.isEmpty());
    m_applyOnConnect->setText(file.isEmpty() ? tr("Apply on connect: save or apply a file first")
                                             : tr("Apply %1 whenever the board at %2 answers")
                                                   .arg(QFileInfo(file).fileName(), m_address));
    m_applyOnConnect->setToolTip(file.isEmpty() ? QString() : QDir::toNativeSeparators(file));
}

namespace {

// The band comes first because it needs the measurement alone. The rows from MsRow on need gains
// and a model, and showResponse relies on this when it fills them in one loop with "identify
// first".
enum ResponseRow : int {
    BandRow,
    MsRow,
    GainMarginRow,
    PhaseMarginRow,
    ResonanceRow,
    responseRowCount,
};
static_assert(responseRowCount == 5, "TuningPanel holds a label per response row and column");

// A number with its unit: "4.0 dB", "89.8°" (a degree sign takes no space).
QString withUnit(double value, int decimals, const QString &unit)
{
    const QString number = QString::number(value, 'f', decimals);
    if (unit.isEmpty())
        return number;
    return unit == QStringLiteral("\u00b0") ? number + unit : number + QLatin1Char(' ') + unit;
}

QString measuredText(const MeasuredFigure &figure, int decimals, const QString &unit)
{
    // A figure carries either a value or a word that takes its place, so a margin that could not
    // be measured gives its own text and not a number.
    return figure.value ? withUnit(*figure.value, decimals, unit) : figure.word;
}

// A model margin that is never crossed is none.
QString modelText(double value, int decimals, const QString &unit)
{
    // An infinite margin means that the loop never reaches the crossing. As a free function this
    // borrows the panel's tr, which keeps its texts in the same translation context.
    return std::isfinite(value) ? withUnit(value, decimals, unit) : TuningPanel::tr("none");
}

QString limitText(AccelLimitState state)
{
    switch (state) {
    case AccelLimitState::On:
        return TuningPanel::tr("on, the set-point rebuilt through it");
    case AccelLimitState::Off:
        return TuningPanel::tr("off");
    // Leaves the switch for the return below, which also covers a value outside the enum, so that
    // a text is returned in every case.
    case AccelLimitState::Unknown:
        break;
    }
    return TuningPanel::tr("not known (not sent in this session): the set-point as reported, "
                           "so the closed loop holds only if the limit was off");
}

} // namespace

// Builds the plot, the table of measured against model figures and the table of all four λ
// choices. Nothing is measured until the user presses Measure; showResponse then fills both
// tables.
void TuningPanel::createResponse(QWidget *parent, QVBoxLayout *column)
{
    auto *group = new QGroupBox(tr("Frequency response"), parent);
    m_bodePlot = new BodePlot(group);
    m_bodePlot->setObjectName(QStringLiteral("bodePlot"));
    m_responseState = new QLabel(group);
    m_responseState->setObjectName(QStringLiteral("responseState"));
    m_responseState->setWordWrap(true);
    m_responseState->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_measure = new QPushButton(tr("Measure"), group);
    m_measure->setObjectName(QStringLiteral("measureButton"));
    m_measure->setToolTip(tr("Measure the motor's frequency response from the last %1 s of its "
                             "message A, as it was excited")
                              .arg(SampleHistory::SpanMs / 1000));
    connect(m_measure, &QPushButton::clicked, this, &TuningPanel::measureResponse);

    auto *figures = new QGridLayout;
    const QString names[responseRowCount] = {tr("Usable band:"), tr("Ms:"), tr("Gain margin:"),
        tr("Phase margin:"), tr("Resonance:")};
    const QString tips[responseRowCount] = {
        tr("Where coherence and excitation make the measurement usable (error at most about "
           "±0.8 dB and ±6°); nothing is claimed outside it"),
        tr("Peak sensitivity, the largest |1 / (1 + L)| of the open loop L with the suggested "
           "gains: measured within the band, the model's up to 500 Hz. Above %1 is unsafe")
            .arg(BodeComparison::UnsafeMs),
        tr("How many dB the loop gain may grow before the loop oscillates, where its phase "
           "crosses −180°"),
        tr("How much more lag the loop bears where its gain crosses 1"),
        tr("Where the measured plant rises clearly above the model: what a step fit misses")};
    const char *measuredNames[responseRowCount] = {"responseBand", "measuredMs",
        "measuredGainMargin", "measuredPhaseMargin", "resonances"};
    const char *modelNames[responseRowCount]
        = {"modelBand", "modelMs", "modelGainMargin", "modelPhaseMargin", "modelResonance"};
    figures->addWidget(new QLabel(tr("<b>Measured</b>"), group), 0, 1);
    figures->addWidget(new QLabel(tr("<b>Model</b>"), group), 0, 2);
    for (int row = 0; row < responseRowCount; ++row) {
        auto *name = new QLabel(names[row], group);
        name->setToolTip(tips[row]);
        figures->addWidget(name, row + 1, 0);
        m_responseMeasured[row] = valueLabel(group, measuredNames[row]);
        // In the model's column the band and the resonance keep their dash: showResponse writes
        // only Ms and the two margins there.
        m_responseModel[row] = valueLabel(group, modelNames[row]);
        m_responseMeasured[row]->setToolTip(tips[row]);
        figures->addWidget(m_responseMeasured[row], row + 1, 1);
        figures->addWidget(m_responseModel[row], row + 1, 2);
    }
    figures->setColumnStretch(1, 1);
    figures->setColumnStretch(2, 1);

    // Every choice of λ with its margins by the measurement.
    auto *choices = new QGridLayout;
    // The sixth column has no heading because it holds the verdict in words. Columns shift by one
    // in the grid, whose first column names the choice.
    const QString headers[6] = {tr("\u03bb"), tr("Ms model"), tr("Ms measured"),
        tr("Gain margin"), tr("Phase margin"), QString()};
    const QString choiceNames[4] = {tr("Gentle"), tr("Balanced"), tr("Fast"), tr("Free")};
    for (int col = 0; col < 6; ++col)
        choices->addWidget(new QLabel(QStringLiteral("<i>%1</i>").arg(headers[col]), group), 0,
            col + 1);
    // The row order must match the presets array in showResponse, as the two are linked by index
    // only.
    for (int choice = 0; choice < 4; ++choice) {
        choices->addWidget(new QLabel(choiceNames[choice], group), choice + 1, 0);
        for (int col = 0; col < 6; ++col) {
            m_choiceFigures[choice][col] = valueLabel(group, "choiceFigure");
            // Replaces the common name given just before by one of its own: "choice1_2" is the
            // Balanced row's measured Ms.
            m_choiceFigures[choice][col]->setObjectName(
                QStringLiteral("choice%1_%2").arg(choice).arg(col));
            choices->addWidget(m_choiceFigures[choice][col], choice + 1, col + 1);
        }
    }

    auto *layout = new QVBoxLayout(group);
    layout->addWidget(m_bodePlot, 1);
    layout->addWidget(m_responseState);
    layout->addLayout(figures);
    layout->addLayout(choices);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_measure);
    layout->addLayout(row);
    column->addWidget(group, 1);
}

// Runs only on request, not after each identification. The limit's state is taken together with
// the samples, so the estimate keeps the state it was made under even if the limit is changed
// later.
void TuningPanel::measureResponse()
{
    const bool monitoring = m_session->isMonitoring(m_motor);
    // As in identify, no samples are passed while monitoring is off, so old ones cannot pass for a
    // present measurement.
    m_response.measure(monitoring ? m_session->history().samples(int(m_motor))
                                  : QList<Board::MotorSample>(),
        MotorResponse::limitState(m_session->settings().settings().accelLimit));
    showResponse();
}

// Goes from less to more: no measurement, a measurement without a model, then both. Each of the
// first two stages returns after writing what it can, and clearAll before it removes what an
// earlier call left.
void TuningPanel::showResponse()
{
    const bool identified = m_tuning.state() == MotorTuning::State::Identified;
    const bool measured = m_response.state() == MotorResponse::State::Measured;
    auto clearAll = [this] {
        for (int row = 0; row < responseRowCount; ++row) {
            m_responseMeasured[row]->setText(dash);
            m_responseModel[row]->setText(dash);
        }
        for (auto &choice : m_choiceFigures) {
            for (QLabel *label : choice) {
                // The style is reset along with the text, since the verdict of a choice may have
                // been red.
                label->setText(dash);
                label->setStyleSheet(QString());
            }
        }
    };
    // Set before the early returns, so that an old verdict vanishes as soon as either the
    // measurement or the model is gone.
    m_measuredVerdict->setVisible(measured && identified);
    if (!measured) {
        m_bodePlot->clear();
        clearAll();
        m_responseState->setText(m_response.state() == MotorResponse::State::Refused
                ? tr("Not measured from the last %1 s of motor %2: %3.")
                      .arg(SampleHistory::SpanMs / 1000)
                      .arg(m_motor)
                      .arg(m_response.refusal())
                : tr("Play a set-point profile on motor %1 (qx31tune --excitation writes one; "
                     "qx31sim --profile plays it), with the acceleration limit off and message "
                     "A at 1 kHz, for at least 10 s, then press Measure.")
                      .arg(m_motor));
        fitHeight();
        return;
    }
    const FrequencyResponseEstimate &e = m_response.estimate();
    // The upper limit is half the message rate: with message A at 1 kHz it is 500 Hz.
    QString state = tr("Measured from the last %1 s of motor %2: resolution %3 Hz, %4 averages, "
                       "nothing above %5 Hz (half the message rate); acceleration limit %6.")
                        .arg(SampleHistory::SpanMs / 1000)
                        .arg(m_motor)
                        .arg(e.resolutionHz, 0, 'f', 2)
                        .arg(e.segments)
                        .arg(e.nyquistHz, 0, 'f', 0)
                        .arg(limitText(e.accelLimit));
    // The measurement is still shown without a usable band; the reason is added here and the
    // band's row says "none".
    if (!e.band)
        state += QLatin1Char(' ') + tr("No usable band: %1.").arg(e.bandReason);
    m_responseState->setText(state);
    clearAll();
    m_responseMeasured[BandRow]->setText(e.band ? tr("%1 to %2 Hz")
                                                      .arg(e.band->first, 0, 'f', 2)
                                                      .arg(e.band->second, 0, 'f', 1)
                                                : tr("none"));
    if (!identified) {
        // An empty comparison lets the plot draw the measurement by itself. The remaining rows
        // depend on the suggested gains, which do not exist before an identification.
        m_bodePlot->setResponse(e, BodeComparison {});
        for (int row = MsRow; row < responseRowCount; ++row)
            m_responseMeasured[row]->setText(tr("identify first"));
        fitHeight();
        return;
    }
    const PlantModel &model = m_tuning.identification().model;
    // Judges the suggested gains, not those in force on the motor: the measured plant is combined
    // with a controller that may not have been sent yet.
    const BodeComparison c = m_response.compare(model, m_tuning.gains());
    m_bodePlot->setResponse(e, c);
    m_responseMeasured[MsRow]->setText(measuredText(c.measuredMs, 2, QString()));
    m_responseMeasured[GainMarginRow]->setText(measuredText(c.measuredGainMarginDb, 1, tr("dB")));
    m_responseMeasured[PhaseMarginRow]->setText(
        measuredText(c.measuredPhaseMarginDeg, 1, QStringLiteral("\u00b0")));
    QStringList resonances;
    for (const BodeComparison::Resonance &r : c.resonances)
        resonances.append(tr("%1 Hz (%2 dB above the model)")
                              .arg(r.hz, 0, 'f', 1)
                              .arg(r.aboveModelDb, 0, 'f', 1));
    m_responseMeasured[ResonanceRow]->setText(
        resonances.isEmpty() ? tr("none") : resonances.join(QStringLiteral(", ")));
    // No model figures means that the loop is unstable on the model. Ms then says so, and the
    // margins keep the dash from clearAll, since they would have no meaning.
    if (c.model) {
        m_responseModel[MsRow]->setText(modelText(c.model->peakSensitivity, 2, QString()));
        m_responseModel[GainMarginRow]->setText(modelText(c.model->gainMarginDb, 1, tr("dB")));
        m_responseModel[PhaseMarginRow]->setText(
            modelText(c.model->phaseMarginDeg, 1, QStringLiteral("\u00b0")));
    } else {
        m_responseModel[MsRow]->setText(tr("unstable"));
    }

    // Every λ choice by the measurement; the one in use also beside its gains.
    // Red that stands out on the window, light or dark.
    const QString unsafeStyle = palette().color(QPalette::Window).lightness() < 128
        ? QStringLiteral("color: #ff7070; font-weight: bold")
        : QStringLiteral("color: #c00000; font-weight: bold");
    // The entry without a preset is Free, which takes its λ from the box. While a preset is
    // selected the box shows that preset's λ, so the Free row then repeats it to one decimal.
    const std::optional<GainSuggestion::Preset> presets[4] = {GainSuggestion::Preset::Gentle,
        GainSuggestion::Preset::Balanced, GainSuggestion::Preset::Fast, std::nullopt};
    for (int choice = 0; choice < 4; ++choice) {
        QLabel *const *labels = m_choiceFigures[choice];
        const double lambda = presets[choice] ? GainSuggestion::lambdaMs(*presets[choice], model)
                                              : m_lambda->value();
        // Also catches a λ that is not a number. The row is skipped and keeps its dashes.
        if (!(lambda > 0))
            continue;
        const PiGains exact = GainSuggestion::forLambda(model, lambda);
        // The margins are worked out for the rounded gains, not the exact ones, because rounded
        // gains are what can be shown and entered.
        const PiGains gains {MotorTuning::rounded(exact.kp), MotorTuning::rounded(exact.ki)};
        const BodeComparison cc = m_response.compare(model, gains);
        labels[0]->setText(tr("%1 ms").arg(lambda, 0, 'f', 1));
        labels[1]->setText(cc.model ? modelText(cc.model->peakSensitivity, 2, QString())
                                    : tr("unstable"));
        labels[2]->setText(measuredText(cc.measuredMs, 2, QString()));
        labels[3]->setText(measuredText(cc.measuredGainMarginDb, 1, tr("dB")));
        labels[4]->setText(measuredText(cc.measuredPhaseMarginDeg, 1, QStringLiteral("\u00b0")));
        // The order keeps a gap from passing as a good result: after unsafe() the favourable text
        // requires a measured Ms, and a choice without one is called "not measured".
        labels[5]->setText(cc.unsafe()  ? tr("unsafe")
                : cc.measuredMs.value   ? tr("safe by the measurement")
                                        : tr("not measured"));
        labels[5]->setStyleSheet(cc.unsafe() ? unsafeStyle : QString());
    }

    const QString margins = tr("Ms %1, gain margin %2, phase margin %3")
                                .arg(measuredText(c.measuredMs, 2, QString()),
                                    measuredText(c.measuredGainMarginDb, 1, tr("dB")),
                                    measuredText(c.measuredPhaseMarginDeg, 1, QStringLiteral("\u00b0")));
    // The other branch covers a value within the limit as well as one that could not be measured.
    // It therefore lists the figures, or the words in their place, and passes no judgement.
    if (c.unsafe()) {
        m_measuredVerdict->setText(
            tr("Unsafe by the measured response: %1 (Ms above %2).")
                .arg(margins)
                .arg(BodeComparison::UnsafeMs));
        m_measuredVerdict->setStyleSheet(unsafeStyle);
    } else {
        m_measuredVerdict->setText(tr("By the measured response: %1.").arg(margins));
        m_measuredVerdict->setStyleSheet(QString());
    }
    fitHeight();
}

/*
 * Measures a motor's frequency response from a recording and sets it beside the identified model's
 * under the given gains, as a CSV and as lines to print. modelFile() picks the recording for the
 * model. run() then reads the rows, keeps one motor's samples, estimates the response, compares
 * it, writes the CSV and only then appends its lines, so a failed run leaves *lines as it was. The
 * helpers above the class's methods turn numbers, complex values and the limit's state into text.
 */
#include "bodecommand.h"

#include "bodeanalysis.h"
#include "frequencyresponse.h"
#include "recordreader.h"
#include "recordrow.h"

#include <QCommandLineParser>
#include <QSaveFile>

#include <cmath>

namespace {

// Keeps trailing zeros, so fixed(3, 2) gives "3.00".
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// A figure without a value prints the word it carries in its place.
QString figure(const MeasuredFigure &f, int decimals)
{
    return f.value ? fixed(*f.value, decimals) : f.word;
}

// Magnitude in decibels: 10 gives 20, 0.5 about -6.02, and 0 gives minus infinity.
double db(std::complex<double> x)
{
    return 20 * std::log10(std::abs(x));
}

// std::arg() stays within ±180 degrees, so a phase of -190 comes out as 170: neighbouring points
// can jump by 360 here.
double degrees(std::complex<double> x)
{
    return std::arg(x) * 180 / 3.14159265358979323846;
}

// The acceleration limit: as --accel-limit says when given, otherwise the
// recording's ACCEL commands: the last one before the motor's first sample,
// unless another one falls among its samples; unknown without one.
AccelLimitState accelLimit(const QCommandLineParser &parser, const QCommandLineOption &option,
    const QList<RecordRow> &rows, int motor)
{
    if (parser.isSet(option))
        return parser.value(option) == QLatin1String("on") ? AccelLimitState::On
                                                            : AccelLimitState::Off;
    AccelLimitState state = AccelLimitState::Unknown;
    // Set by the motor's first sample and never cleared. Commands 1, 0, then a sample give Off;
    // command 1, a sample, then command 1 again gives Unknown, since a later command counts even
    // when it repeats the value. The rows have to be in recorded order.
    bool sampled = false;
    for (const RecordRow &row : rows) {
        if (row.event == RecordRow::Event::MessageA && row.motor == quint32(motor)) {
            sampled = true;
        } else if (row.event == RecordRow::Event::Command
            && row.reg == RecordRow::Register::AccelLimits) {
            if (sampled)
                return AccelLimitState::Unknown; // changed while the motor was recorded
            state = row.value ? AccelLimitState::On : AccelLimitState::Off;
        }
    }
    return state;
}

// Unknown leaves the switch for the return at the end. With no default case, a compiler that
// checks switches can point out a state added later.
QString limitText(const FrequencyResponseEstimate &e)
{
    switch (e.accelLimit) {
    case AccelLimitState::On:
        return QStringLiteral("on (set-point rebuilt through it)");
    case AccelLimitState::Off:
        return QStringLiteral("off");
    case AccelLimitState::Unknown:
        break;
    }
    return QStringLiteral("unknown (set-point as reported: the closed loop holds only if the "
                          "limit was off)");
}

} // namespace

// The options must reach the parser before it parses the arguments; the members are kept to look
// the same options up afterwards.
BodeCommand::BodeCommand(QCommandLineParser &parser)
    : m_bode(QStringLiteral("bode"),
        QStringLiteral("Also measure the motor's frequency response from the recording and "
                       "write it with the model's to this CSV; prints the usable band, Ms and "
                       "the margins measured and modelled, and the resonances found."),
        QStringLiteral("csv"))
    , m_modelFrom(QStringLiteral("model-from"),
          QStringLiteral("With --bode: identify the model from this recording (the motor's "
                         "ordinary steps, say) and measure the response from FILE."),
          QStringLiteral("file"))
{
    parser.addOptions({m_bode, m_modelFrom});
}

QString BodeCommand::modelFile(
    const QCommandLineParser &parser, const QString &recording, QString *error) const
{
    // Without --model-from the measured recording serves for the model too, and *error stays
    // untouched.
    if (!parser.isSet(m_modelFrom))
        return recording;
    // The path is returned even when this error is set, so the caller has to look at *error, not
    // at the result.
    if (!parser.isSet(m_bode))
        *error = QStringLiteral("--model-from goes with --bode only");
    return parser.value(m_modelFrom);
}

bool BodeCommand::requested(const QCommandLineParser &parser) const
{
    return parser.isSet(m_bode);
}

bool BodeCommand::run(const QCommandLineParser &parser,
    const QCommandLineOption &accelLimitOption, const QString &recording, int motor,
    const Identification &identified, const PiGains &gains, QStringList *lines,
    QString *error) const
{
    const QList<RecordRow> rows = RecordReader::readAll(recording, error);
    // Failure to read is told by *error alone, so the caller must pass it in empty: text left in
    // it from before would end the run here.
    if (!error->isEmpty())
        return false;
    QList<Board::MotorSample> samples;
    for (const RecordRow &row : rows) {
        if (row.event == RecordRow::Event::MessageA && row.motor == quint32(motor))
            samples.append(row.sample);
    }
    // Kept apart from *error so that the reason can be reported with the motor's number in front.
    QString refusal;
    const std::optional<FrequencyResponseEstimate> e = FrequencyResponse::estimate(
        samples, accelLimit(parser, accelLimitOption, rows, motor), &refusal);
    if (!e) {
        *error = QStringLiteral("motor %1: no frequency response: %2").arg(motor).arg(refusal);
        return false;
    }
    const BodeComparison c = BodeAnalysis::compare(*e, identified.model, gains);

    // The 16 names must stay in the order in which the loop below joins its values; a column added
    // here needs its value at the same place there.
    QByteArray csv = "frequency_hz,gain_db,phase_deg,coherence,model_gain_db,model_phase_deg,"
                     "control_coherence,relative_error,usable,in_band,closed_loop_gain_db,"
                     "closed_loop_phase_deg,open_loop_gain_db,open_loop_phase_deg,"
                     "model_open_loop_gain_db,model_open_loop_phase_deg\n";
    // Six significant digits, 1234.5678 as 1234.57. The decimal sign is a point in every locale,
    // so it can't be taken for the comma between columns.
    auto number = [](double x) { return QByteArray::number(x, 'g', 6); };
    // The comparison's lists are read with the index of the estimate's points, so they must match
    // these in length and order.
    for (qsizetype i = 0; i < e->points.size(); ++i) {
        const FrequencyPoint &p = e->points[i];
        // The plant's two phases come from the comparison's own lists. The closed and open loop
        // phases go through degrees() and so wrap at ±180.
        csv += number(p.hz) + ',' + number(db(p.plant)) + ',' + number(c.measuredPhaseDeg[i])
            + ',' + number(p.coherence) + ',' + number(db(c.modelPlant[i])) + ','
            + number(c.modelPhaseDeg[i]) + ',' + number(p.controlCoherence) + ','
            + number(p.relativeError) + ',' + (p.usable ? "1" : "0") + ','
            + (e->inBand(p.hz) ? "1" : "0") + ',' + number(db(p.closedLoop)) + ','
            + number(degrees(p.closedLoop)) + ',' + number(db(c.measuredOpenLoop[i])) + ','
            + number(degrees(c.measuredOpenLoop[i])) + ',' + number(db(c.modelOpenLoop[i]))
            + ',' + number(degrees(c.modelOpenLoop[i])) + '\n';
    }
    const QString path = parser.value(m_bode);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place at commit(). A failed open or a
    // short write stops before that, and an earlier CSV at the path stays whole.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }

    lines->append(e->band ? QStringLiteral("usable band hz: %1 to %2")
                                .arg(fixed(e->band->first, 2), fixed(e->band->second, 2))
                          : QStringLiteral("usable band hz: none"));
    lines->append(QStringLiteral("measured ms: ") + figure(c.measuredMs, 2));
    // No model result in the comparison is printed as unstable; the model's margins are then left
    // out further down.
    lines->append(QStringLiteral("model ms: ")
        + (c.model ? fixed(c.model->peakSensitivity, 2) : QStringLiteral("unstable")));
    lines->append(QStringLiteral("measured gain margin db: ") + figure(c.measuredGainMarginDb, 1));
    lines->append(
        QStringLiteral("measured phase margin deg: ") + figure(c.measuredPhaseMarginDeg, 1));
    for (const BodeComparison::Resonance &r : c.resonances)
        lines->append(QStringLiteral("resonance: %1 Hz").arg(fixed(r.hz, 1)));
    if (c.resonances.isEmpty())
        lines->append(QStringLiteral("resonance: none"));
    // What the figures above rest on.
    if (!e->band)
        lines->append(QStringLiteral("band: ") + e->bandReason);
    if (c.model) {
        // A margin that isn't finite has no number to print and reads "none".
        lines->append(QStringLiteral("model gain margin db: ")
            + (std::isfinite(c.model->gainMarginDb) ? fixed(c.model->gainMarginDb, 1)
                                                    : QStringLiteral("none")));
        lines->append(QStringLiteral("model phase margin deg: ")
            + (std::isfinite(c.model->phaseMarginDeg) ? fixed(c.model->phaseMarginDeg, 1)
                                                      : QStringLiteral("none")));
    }
    // The value is tested before unsafe(), so a missing measurement prints its reason and can't
    // pass as within the limit.
    lines->append(QStringLiteral("suggestion by the measurement: ")
        + (!c.measuredMs.value ? QStringLiteral("not measured (%1)").arg(c.measuredMs.word)
                : c.unsafe()   ? QStringLiteral("unsafe, measured ms above %1")
                                   .arg(BodeComparison::UnsafeMs)
                               : QStringLiteral("measured ms within %1").arg(BodeComparison::UnsafeMs)));
    lines->append(QStringLiteral("response resolution hz: ") + fixed(e->resolutionHz, 3));
    lines->append(QStringLiteral("response averages: %1").arg(e->segments));
    lines->append(QStringLiteral("response nyquist hz: ") + fixed(e->nyquistHz, 1));
    lines->append(QStringLiteral("response acceleration limit: ") + limitText(*e));
    return true;
}

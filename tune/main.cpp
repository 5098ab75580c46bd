// qx31tune: identifies one motor from a recording of the tool
// (docs/recording.md) and suggests gains for the board's PI speed controller,
// with the step response they predict (docs/tuning.md).

#include "boardvalues.h"
#include "bodecommand.h"
#include "excitationcommand.h"
#include "gainsuggestion.h"
#include "looprobustness.h"
#include "motoridentifier.h"
#include "recordreader.h"
#include "recordrow.h"
#include "stepfiguretext.h"
#include "steppredictor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <new>

namespace {

// The exit code for failures reported through fail(), which covers bad options as well as
// unreadable or unusable recordings.
constexpr int BadInput = 2;

// Writes to stderr, so stdout carries results alone, and hands back the exit code, so a caller can
// report and leave in one statement: return fail(...).
int fail(const QString &message)
{
    QTextStream(stderr) << "qx31tune: " << message << Qt::endl;
    return BadInput;
}

using morlan::qt::scope::StepFigureText;

// A figure the response does not give is a word, never a number.
QString figure(double value, const char *missing)
{
    // NaN is the mark for a missing figure. Any other value is printed with one decimal, so a true
    // 0 comes out as 0.0 and stays distinct from the word.
    return std::isnan(value) ? QString::fromLatin1(missing) : QString::number(value, 'f', 1);
}

// Four significant digits rather than fixed decimals, so that a small gain keeps its precision:
// 0.0123456 prints as 0.01235, where two decimals would leave 0.01.
QString gain(double value)
{
    return QString::number(value, 'g', 4);
}

// Declared ahead because main() stands before the definition. Both unnamed namespace blocks are
// the same namespace within this file, so this names the function defined below.
int run(int argc, char *argv[]);

} // namespace

// Allocation failure too is an error of the input, at the program's edge.
int main(int argc, char *argv[])
{
    // The samples are held in memory, so their number grows with the recording. When the handler
    // runs, run()'s locals are already destroyed and their memory is released before the message
    // is written.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        return fail(QStringLiteral("out of memory: the recording is too large to identify"));
    }
}

namespace {

// Works in stages, each returning at its first failure: options, reading the recording,
// identification, gains and prediction, then printing. The results go to stdout only after the
// last check that can fail, so a script reading them gets a full set or none.
int run(int argc, char *argv[])
{
    // The application object must exist before QCoreApplication::arguments() is called below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qx31tune"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Identifies a motor from a recording of message A and suggests PI gains "
                       "for the board's speed controller, with the step response they predict."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("file"), QStringLiteral("A recording (CSV); - reads standard input."));
    const QCommandLineOption motorOption(QStringLiteral("motor"),
        QStringLiteral("The motor to identify, 0 to %1.").arg(Board::motorCount - 1),
        QStringLiteral("n"));
    const QCommandLineOption lambdaOption(QStringLiteral("lambda-ms"),
        QStringLiteral("The closed loop's time constant in ms (default: half the motor's)."),
        QStringLiteral("ms"));
    const QCommandLineOption presetOption(QStringLiteral("preset"),
        QStringLiteral("Instead of --lambda-ms: gentle (the motor's time constant), balanced "
                       "(half of it, the default) or fast (a third)."),
        QStringLiteral("name"));
    const QCommandLineOption accelOption(QStringLiteral("accel-limit"),
        QStringLiteral("Whether the board's acceleration limit is on in the prediction: on or "
                       "off. Default: as the recording's last acceleration-limit command set "
                       "it; without one, both (on first, as the board starts)."),
        QStringLiteral("on|off"));
    const QCommandLineOption fromOption(QStringLiteral("from"),
        QStringLiteral("Identify from the samples from this second of the recording on."),
        QStringLiteral("s"));
    const QCommandLineOption toOption(QStringLiteral("to"),
        QStringLiteral("Identify from the samples up to this second of the recording."),
        QStringLiteral("s"));
    // Options must be known to the parser before parse(), or it reports them as unknown. The two
    // command objects below are given the parser at this point for the same reason.
    parser.addOptions({motorOption, lambdaOption, presetOption, accelOption, fromOption, toOption});
    const ExcitationCommand excitation(parser);
    const BodeCommand bode(parser);
    // parse() rather than process(): a bad option exits 2 like bad data.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    // parse() does not act on the help options as process() would, so they are handled here. This
    // comes before the checks for a file and a motor, so --help works alone.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    // Writing a profile needs neither a recording nor --motor, so it branches off before either is
    // demanded.
    if (excitation.requested(parser))
        return excitation.run(parser);

    const QStringList files = parser.positionalArguments();
    if (files.size() != 1)
        return fail(QStringLiteral("expected one recording, got %1 arguments").arg(files.size()));
    if (!parser.isSet(motorOption))
        return fail(QStringLiteral("--motor is missing"));
    // Shared by the numeric conversions below; each one sets it anew and is checked before the
    // next.
    bool ok = false;
    const int motor = parser.value(motorOption).toInt(&ok);
    // Text that is no whole number, such as 1.5 or an empty value, clears ok. The range check also
    // makes the later cast to quint32 lossless.
    if (!ok || motor < 0 || motor >= Board::motorCount)
        return fail(QStringLiteral("invalid motor %1, expected 0 to %2")
                        .arg(parser.value(motorOption))
                        .arg(Board::motorCount - 1));
    // Both options decide the same time constant, so giving the two is refused rather than letting
    // one win silently.
    if (parser.isSet(lambdaOption) && parser.isSet(presetOption))
        return fail(QStringLiteral("--lambda-ms and --preset do not go together"));
    // Stays 0 until the motor is identified unless --lambda-ms is given, because a preset is
    // relative to the model. A given value is more than 0.
    double lambdaMs = 0;
    if (parser.isSet(lambdaOption)) {
        lambdaMs = parser.value(lambdaOption).toDouble(&ok);
        if (!ok || !std::isfinite(lambdaMs) || !(lambdaMs > 0))
            return fail(QStringLiteral("invalid lambda %1, expected ms more than 0")
                            .arg(parser.value(lambdaOption)));
    }
    // Also covers an explicit balanced, which the chain below accepts without assigning anything.
    GainSuggestion::Preset preset = GainSuggestion::Preset::Balanced;
    if (parser.isSet(presetOption)) {
        const QString name = parser.value(presetOption);
        if (name == QLatin1String("gentle"))
            preset = GainSuggestion::Preset::Gentle;
        else if (name == QLatin1String("fast"))
            preset = GainSuggestion::Preset::Fast;
        else if (name != QLatin1String("balanced"))
            return fail(
                QStringLiteral("invalid preset %1, expected gentle, balanced or fast").arg(name));
    }
    // Empty when the option is not given, which is why isSet() is asked before the text is judged.
    // The comparison is case-sensitive: On is refused.
    const QString accelGiven = parser.value(accelOption);
    if (parser.isSet(accelOption) && accelGiven != QLatin1String("on")
        && accelGiven != QLatin1String("off"))
        return fail(QStringLiteral("invalid --accel-limit %1, expected on or off").arg(accelGiven));
    // The stretch of the recording, in its own ms.
    qint64 fromMs = std::numeric_limits<qint64>::min();
    // With both bounds at the extremes of qint64, an option left out excludes no row, and the
    // reading loop needs no special case for it.
    qint64 toMs = std::numeric_limits<qint64>::max();
    // One pass for each bound, so --from and --to obey the same rules. For example, --from 1.5
    // stores 1500 in fromMs and leaves toMs alone.
    for (const auto &[option, bound] :
        {std::pair {&fromOption, &fromMs}, std::pair {&toOption, &toMs}}) {
        if (!parser.isSet(*option))
            continue;
        const double seconds = parser.value(*option).toDouble(&ok);
        // The upper limit keeps the conversion to ms in range: 1e9 s becomes 1e12 ms, which a
        // qint64 holds easily. Negated option names such as --from in the message come from the
        // option itself.
        if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
            return fail(QStringLiteral("invalid --%1 %2, expected seconds of the recording, 0 or "
                                       "more")
                            .arg(option->names().constFirst(), parser.value(*option)));
        *bound = qint64(std::llround(seconds * 1000));
    }
    // Equal bounds pass, since both ends are inclusive: the stretch is then a single millisecond
    // of the recording.
    if (fromMs > toMs)
        return fail(QStringLiteral("--from %1 is after --to %2")
                        .arg(parser.value(fromOption), parser.value(toOption)));

    QString error;
    // The model from --model-from when given (--bode's response stays FILE's).
    const QString modelFile = bode.modelFile(parser, files.constFirst(), &error);
    if (!error.isEmpty())
        return fail(error);
    // Row by row, keeping the asked motor's samples alone.
    RecordReader reader;
    // Holds one motor's samples in the order of the rows, which is the order the identification
    // receives them in.
    QList<Board::MotorSample> samples;
    // The acceleration limit as the recording's last command before the
    // stretch's end set it, and when.
    std::optional<bool> recordedAccel;
    // Meaningful only while recordedAccel holds a value; the printing below checks that before
    // using it.
    qint64 recordedAccelMs = 0;
    // If the file does not open, the loop is skipped and the checks after it decide what to
    // report.
    if (reader.open(modelFile)) {
        RecordRow row;
        while (reader.next(&row)) {
            // Ends the reading instead of skipping the row, which relies on the times not going
            // back: a row after this one is not looked at, whatever its time.
            if (row.recMs > toMs)
                break;
            // Commands before fromMs count too, because a limit set earlier still holds when the
            // stretch begins. With --from 10 --to 20, commands setting it on at 4 s and off at 15
            // s give off, at 15000 ms; one at 25 s is not reached.
            if (row.event == RecordRow::Event::Command && row.reg == Board::Register::AccelLimits) {
                recordedAccel = row.value != 0;
                recordedAccelMs = row.recMs;
            }
            if (row.event == RecordRow::Event::MessageA && row.motor == quint32(motor)
                && row.recMs >= fromMs)
                samples.append(row.sample);
        }
    }
    // A cut last line is a notice on stderr and the run goes on with the samples already read. Any
    // other reader error ends the run, even if samples were collected before it.
    if (reader.errorInCutLastLine()) {
        // A tool killed while recording leaves its last line cut: the rest is whole.
        QTextStream(stderr) << "qx31tune: " << reader.errorString()
                            << ": the last line is cut, as a recording ends whose writer was "
                               "stopped; read without it"
                            << Qt::endl;
    } else if (!reader.errorString().isEmpty()) {
        return fail(reader.errorString());
    }
    // For messages only: a dash as the file name stands for standard input and would read oddly in
    // a sentence.
    const QString name
        = modelFile == QLatin1String("-") ? QStringLiteral("standard input") : modelFile;
    // Comes after the reader's errors, so a failed read is reported as such and not as a motor
    // without samples. The stretch is mentioned only if one was asked for, as it may be what
    // excluded them.
    if (samples.isEmpty())
        return fail(QStringLiteral("%1 holds no message A of motor %2%3")
                        .arg(name)
                        .arg(motor)
                        .arg(parser.isSet(fromOption) || parser.isSet(toOption)
                                ? QStringLiteral(" in the stretch asked")
                                : QString()));
    // The option wins over the recording, and with neither the value stays empty. A recording that
    // last set the limit off, run with --accel-limit on, is predicted with it on.
    const std::optional<bool> accelKnown = parser.isSet(accelOption)
        ? std::optional<bool>(accelGiven == QLatin1String("on"))
        : recordedAccel;
    // Unknown: predicted with it on first, as the board starts, and off after.
    const bool accelOn = accelKnown.value_or(true);
    const QString accel = accelOn ? QStringLiteral("on") : QStringLiteral("off");

    QString refusal;
    const std::optional<Identification> identified = MotorIdentifier::identify(samples, &refusal);
    if (!identified) {
        // Recognised by its wording: this phrase must match the one in the identifier's refusal.
        // If either is reworded alone, the message still appears but loses the hint naming the
        // options.
        const bool gap = refusal.contains(QStringLiteral("take the stretch before or after it"));
        return fail(QStringLiteral("motor %1: %2%3")
                        .arg(motor)
                        .arg(refusal,
                            gap ? QStringLiteral(" (--from and --to, seconds of the recording)")
                                : QString()));
    }
    // A reference into identified, which therefore has to stay alive and unchanged until the
    // printing is done.
    const PlantModel &model = identified->model;
    // Only now can a preset become milliseconds, since it is worked out from the identified model.
    // A value from --lambda-ms is kept as given.
    if (!parser.isSet(lambdaOption))
        lambdaMs = GainSuggestion::lambdaMs(preset, model);
    const PiGains gains = GainSuggestion::forLambda(model, lambdaMs);
    // The step is chosen from the largest speed in the samples, so the prediction is made for
    // speeds related to those the motor was recorded at.
    const auto [fromRpm, toRpm] = StepPredictor::defaultStep(identified->largestSpeedRpm);
    const PredictedStep step
        = StepPredictor::predict(model, gains, fromRpm, toRpm, accelOn, identified->speedNoise);
    const ModelCheck &check = identified->check;
    const LoopRobustness robustness = LoopRobustness::of(model, gains, identified->speedNoise);
    // Used when a prediction has no figures at all, here and for the second prediction below. The
    // step's two speeds are filled in, as they are known regardless.
    morlan::qt::scope::StepFigures none {};
    none.initialValue = fromRpm;
    none.finalValue = toRpm;
    // NaN rather than 0, so that figure() prints the word for each of these.
    none.riseTime = none.overshootPercent = none.settlingTime = none.steadyStateError
        = std::nan("");
    const morlan::qt::scope::StepFigures &f = step.figures ? *step.figures : none;
    // Chosen ahead but printed only if the figure is NaN. Noise that hides an overshoot must not
    // read as a response that has none.
    const char *missingOvershoot
        = f.noiseTooLarge ? StepFigureText::NotMeasurable : StepFigureText::NoOvershoot;
    const char *missingSettling
        = f.noiseTooLarge ? StepFigureText::NotMeasurable : StepFigureText::NotSettled;

    // Before anything is printed: a refusal prints nothing.
    QStringList bodeLines;
    // The lines are collected here and printed last, so an error in this part can still stop the
    // run before the other results appear.
    if (bode.requested(parser)) {
        QString bodeError;
        if (!bode.run(parser, accelOption, files.constFirst(), motor, *identified, gains,
                &bodeLines, &bodeError))
            return fail(bodeError);
    }

    QTextStream out(stdout);
    out << "gain rpm per unit: " << QString::number(model.gainRpmPerUnit(), 'f', 2) << '\n'
        << "time constant ms: " << QString::number(model.timeConstantMs(), 'f', 1) << '\n'
        << "fit nrmse: " << QString::number(identified->nrmse, 'f', 3) << '\n'
        << "suggested kp: " << gain(gains.kp) << '\n'
        << "suggested ki: " << gain(gains.ki) << '\n'
        << "predicted rise ms: " << figure(f.riseTime, StepFigureText::NotReached) << '\n'
        << "predicted overshoot percent: " << figure(f.overshootPercent, missingOvershoot) << '\n'
        << "predicted settling ms: " << figure(f.settlingTime, missingSettling)
        << '\n'
        << check.verdictText() << '\n';
    // Warnings do not withhold the gains: they are printed after them, and the caveat below is
    // added only when the model does not fit.
    for (const ModelCheck::Warning &warning : check.warnings)
        out << "warning: " << warning.text << '\n';
    if (!check.fits())
        out << "suggestion: " << check.suggestionCaveat() << '\n';
    out // What the figures above rest on.
        << "dead time ms: " << model.deadTimeMs() << '\n'
        << "friction control value: " << QString::number(model.frictionUnits(), 'f', 1) << '\n'
        << "lambda ms: " << QString::number(lambdaMs, 'f', 1) << '\n'
        << "predicted step rpm: " << QString::number(fromRpm, 'f', 0) << " to "
        << QString::number(toRpm, 'f', 0) << '\n'
        << "acceleration limit: "
        << (accelKnown ? accel : QStringLiteral("unknown, the figures above with it on")) << '\n'
        << "acceleration limit from: "
        << (parser.isSet(accelOption) ? QStringLiteral("--accel-limit")
                : recordedAccel
                ? QStringLiteral("the recording's last command, at %1 s")
                      .arg(QString::number(double(recordedAccelMs) / 1000, 'f', 3))
                : QStringLiteral("nowhere: the recording holds no acceleration-limit command"))
        << '\n'
        << "samples used: " << identified->samplesUsed << '\n'
        << "sample period ms: " << QString::number(identified->samplePeriodMs, 'f', 2) << '\n'
        << "control value range: " << identified->controlMin << " to " << identified->controlMax
        << '\n'
        // The noise the predicted figures are measured under, as a measured
        // step of this motor would be.
        << "speed noise sigma rpm: " << QString::number(identified->speedNoise.sigma, 'g', 3)
        << '\n'
        << "speed quantum rpm: " << QString::number(identified->speedNoise.quantum, 'g', 4) << '\n'
        << "predicted settling band rpm: " << QString::number(f.bandHalfWidth, 'f', 1) << '\n';
    // Empty when there is no reason to give, and then the line is left out.
    const QString why = StepFigureText::notMeasurableReason(f, QStringLiteral("rpm"));
    if (!why.isEmpty())
        out << "predicted settling " << why << '\n';
    // Runs the same step, gains and noise again with the limit off, so the two sets of figures
    // differ by the limit alone.
    if (!accelKnown) {
        // The other state, labelled, so that neither is taken for the board's.
        const PredictedStep off
            = StepPredictor::predict(model, gains, fromRpm, toRpm, false, identified->speedNoise);
        // The words below are picked by g's own noise flag, not f's, since noise may hide a figure
        // in one prediction and not in the other.
        const morlan::qt::scope::StepFigures &g = off.figures ? *off.figures : none;
        out << "predicted rise ms with the limit off: "
            << figure(g.riseTime, StepFigureText::NotReached) << '\n'
            << "predicted overshoot percent with the limit off: "
            << figure(g.overshootPercent,
                   g.noiseTooLarge ? StepFigureText::NotMeasurable : StepFigureText::NoOvershoot)
            << '\n'
            << "predicted settling ms with the limit off: "
            << figure(g.settlingTime,
                   g.noiseTooLarge ? StepFigureText::NotMeasurable : StepFigureText::NotSettled)
            << '\n';
    }
    // The figures' uncertainty and the suggestion's robustness on the model.
    out << "gain rpm per unit range: "
        << QString::number(model.gainRpmPerUnit() - check.gainUncertainty, 'f', 2) << " to "
        << QString::number(model.gainRpmPerUnit() + check.gainUncertainty, 'f', 2) << '\n'
        << "time constant ms range: "
        << QString::number(model.timeConstantMs() - check.timeConstantUncertaintyMs, 'f', 1)
        << " to "
        << QString::number(model.timeConstantMs() + check.timeConstantUncertaintyMs, 'f', 1)
        << '\n'
        << "dead time ms range: " << check.deadTimeLowMs << " to " << check.deadTimeHighMs << '\n'
        << "residual rpm: " << QString::number(check.residualRmsRpm, 'f', 2) << '\n'
        << "bridged gaps: " << identified->bridgedGaps << '\n'
        << "suggested peak sensitivity: "
        << (robustness.stable ? QString::number(robustness.margins.peakSensitivity, 'f', 2)
                              : QStringLiteral("unstable"))
        << '\n'
        << "suggested gain margin db: " << QString::number(robustness.margins.gainMarginDb, 'f', 1)
        << '\n'
        << "suggested phase margin deg: "
        << QString::number(robustness.margins.phaseMarginDeg, 'f', 1) << '\n'
        << "control jitter from noise: " << QString::number(robustness.controlJitter, 'f', 2)
        << '\n';
    // A marked suggestion is one of two cases: an unstable loop, or a stable one with too high a
    // peak. Advice on lambda is given only for the second.
    if (robustness.marked())
        out << "robustness: "
            << (robustness.stable
                       ? QStringLiteral("peak sensitivity above %1, little margin: a slower "
                                        "lambda is safer")
                             .arg(LoopRobustness::MaximumPeakSensitivity)
                       : QStringLiteral("the suggestion is unstable on the model"))
            << '\n';
    // Empty unless the Bode part was requested, so an ordinary run ends with the lines above.
    for (const QString &line : bodeLines)
        out << line << '\n';
    // Success means that the results were printed. A model that does not fit, warnings or an
    // unstable suggestion are told in the text and not by the exit code.
    return 0;
}

} // namespace

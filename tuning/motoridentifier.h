#ifndef MOTORIDENTIFIER_H
#define MOTORIDENTIFIER_H

#include "measurementnoise.h"
#include "modelcheck.h"
#include "motorsample.h"
#include "plantmodel.h"

#include <QList>
#include <QString>

#include <optional>

// What a motor's samples tell of it: the model and how far to trust it.
struct Identification
{
    PlantModel model;
    // The model's speed, simulated from the measured control values alone and
    // started once from the measured speed, against the measured speed:
    // sqrt(mean((measured − simulated)²)) / sqrt(mean((measured − its mean)²))
    // over the samples compared. 0 is a perfect fit; 1 says no more than the
    // mean speed does.
    double nrmse = 0;
    // The samples the simulated speed was compared with.
    int samplesUsed = 0;
    // Their mean spacing.
    double samplePeriodMs = 0;
    // The excitation: the lowest and highest control value seen, and the share
    // of samples at the ±1000 limit.
    int controlMin = 0;
    int controlMax = 0;
    double saturatedPercent = 0;
    // The measured speed farthest from standstill, with its sign.
    double largestSpeedRpm = 0;
    // The measured speed's noise (MeasurementNoise::estimate over the samples).
    morlan::qt::scope::MeasurementNoise speedNoise;
    // Steps between samples longer than usual but short enough to bridge.
    int bridgedGaps = 0;
    // Whether to trust the model, with its figures' uncertainty.
    ModelCheck check;
};

// Fits a PlantModel to one motor's message A samples (time, control value,
// actual speed), from closed-loop running, an open-loop sweep or a recording,
// at any fixed sample period from 1 ms up.
//
// The control value a sample reports is taken as acting in the millisecond up
// to it (the board's controller steps every 1 ms); between samples it is
// interpolated linearly. For each dead time from 0 ms up, an equation-error
// least-squares fit gives a start, which Levenberg-Marquardt then refines on
// the simulated speed (output error, unbiased by noise on the measured speed);
// the dead time with the smallest error is kept.
class MotorIdentifier
{
public:
    static constexpr int MinimumSamples = 50;
    // Below this the motor did not turn, and a speed that varies less tells
    // nothing of its lag.
    static constexpr double MinimumMotionRpm = 10;
    // The smallest spread of the control value that determines the gain.
    static constexpr int MinimumControlSpread = 20;
    // At ±1000 the controller is not free to move; past this share of the
    // samples there is too little else.
    static constexpr double MaximumSaturatedPercent = 20;
    // A step longer than this many usual ones and a ms is a gap; a shorter one
    // (a few lost samples, jittering stamps) is bridged: the control value is
    // interpolated across it as between any two samples.
    static constexpr double GapFactor = 5;
    // The model steps every ms between samples, and a motor's time constant
    // lies within seconds, four sample periods or more: samples further apart
    // cannot tell it. Bounds the work per sample (with GapFactor, each step),
    // so that memory and time grow with the samples, not with their span.
    static constexpr qint64 MaximumSamplePeriodMs = 250;
    static constexpr int MaximumDeadTimeMs = 40;
    // Beyond this the model explains less than three quarters of the speed's
    // variance.
    static constexpr double MaximumNrmse = 0.5;
    // The samples must span this many time constants, and a time constant
    // this many sample periods: below that the samples miss how the control
    // value moved between them, and the fit returns a lag of its own making.
    static constexpr double MinimumSpanInTimeConstants = 5;
    static constexpr double MinimumPeriodsPerTimeConstant = 4;

    // The samples in the order of their time. Nothing, and the reason in
    // *refusal, when they cannot determine the model.
    static std::optional<Identification> identify(
        const QList<Board::MotorSample> &samples, QString *refusal);

    // The longest run of the samples without a gap (GapFactor) or a time that
    // goes back, the first of the longest where several are as long: the
    // stretch identify() can take whole.
    static QList<Board::MotorSample> longestStretch(const QList<Board::MotorSample> &samples);
};

#endif // MOTORIDENTIFIER_H

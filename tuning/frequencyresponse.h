#ifndef FREQUENCYRESPONSE_H
#define FREQUENCYRESPONSE_H

#include "motorsample.h"

#include <QList>
#include <QString>

#include <complex>
#include <optional>

// The acceleration limit as the tool knows it: as it last sent it, or not
// known (the board does not report it).
enum class AccelLimitState {
    Off,
    On,
    Unknown,
};

// The estimate at one frequency of the Welch grid.
struct FrequencyPoint
{
    double hz = 0;
    // The motor: control value → speed, with the set-point as instrument,
    // G = S_ry / S_ru.
    std::complex<double> plant;
    // The closed loop: set-point → speed, S_ry / S_rr.
    std::complex<double> closedLoop;
    // Magnitude-squared coherence of the speed and of the control value with
    // the set-point, 0 to 1.
    double coherence = 0;
    double controlCoherence = 0;
    // The set-point's power here against its strongest frequency, 0 to 1.
    double excitation = 0;
    // The plant estimate's relative random error (one standard deviation of
    // |G| in parts of |G|; the phase's in radians), from both coherences and
    // the number of averages.
    double relativeError = 0;
    // Within the limits of excitation and error below.
    bool usable = false;
};

struct FrequencyResponseEstimate
{
    QList<FrequencyPoint> points; // from the first frequency above 0 to below Nyquist
    double samplePeriodMs = 0;
    double nyquistHz = 0;
    double resolutionHz = 0;
    int segmentLength = 0;
    int segments = 0;
    AccelLimitState accelLimit = AccelLimitState::Unknown;
    // The set-point the closed loop is taken from: rebuilt through the
    // acceleration limit (it was on), or as message A reports it (off, or not
    // known: then the closed loop holds only if the limit was off).
    bool setPointRebuilt = false;
    // The widest run of usable frequencies (on a logarithmic axis), across
    // holes of at most a third of an octave, whose frequencies stay marked
    // as not usable; nothing, and the reason in bandReason, when there is
    // none.
    std::optional<std::pair<double, double>> band;
    QString bandReason;

    bool inBand(double hz) const { return band && hz >= band->first && hz <= band->second; }
};

// Estimates a motor's frequency response from its message A samples (time,
// set-point, control value, actual speed), as the board's loop ran: a
// live history, a held sweep or a recording, at any rate.
//
// A sample at t carries the speed at t and the control value of the
// millisecond ending at t (docs/tuning.md), so both are taken at t. The
// samples are put on a uniform grid (linear interpolation) of their usual
// spacing where every step is a whole number of it (the samples stay where
// they are; a lost one is interpolated), of their mean spacing otherwise;
// Welch's method
// averages Hann-windowed, linearly detrended segments overlapping by half.
// The set-point is the instrument: noise on the speed and the control value
// does not correlate with it, so G = S_ry / S_ru is the motor's response even
// inside the closed loop.
class FrequencyResponse
{
public:
    static constexpr int MinimumSegmentLength = 64;
    static constexpr int MaximumSegmentLength = 8192;
    static constexpr int MinimumSegments = 8;
    static constexpr int MinimumSamples = MinimumSegmentLength * (MinimumSegments + 1) / 2;
    // The two lowest frequencies carry the window's and the detrending's
    // leakage.
    static constexpr int FirstUsableBin = 2;
    // Usable: the set-point's power at least this share of its strongest
    // frequency's (−40 dB) and the plant's relative error at most this (about
    // ±0.8 dB and ±6°).
    static constexpr double MinimumExcitation = 1e-4;
    static constexpr double MaximumRelativeError = 0.1;
    static constexpr int MinimumBandPoints = 3;
    // Usable runs join across a hole of at most a third of an octave.
    static constexpr double MaximumHoleRatio = 1.2599;
    // A step longer than twice the usual one and a ms is a gap.
    static constexpr double GapFactor = 2;

    // The samples in the order of their time. Nothing, and the reason in
    // *refusal, when they cannot give an estimate.
    static std::optional<FrequencyResponseEstimate> estimate(
        const QList<Board::MotorSample> &samples, AccelLimitState accelLimit, QString *refusal);

    // The set-point the board's controller followed at each sample: with the
    // limit on, the reported one moved by at most 2000 rpm/s every 1 ms,
    // taken as changing in the millisecond after the sample before (at 1 kHz
    // exactly as the board does); otherwise as reported.
    static QList<double> followedSetPoint(
        const QList<Board::MotorSample> &samples, bool accelLimit);
};

#endif // FREQUENCYRESPONSE_H

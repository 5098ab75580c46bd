#ifndef TUNINGFILE_H
#define TUNINGFILE_H

#include "boardvalues.h"
#include "stepresponse.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The board's register settings that the tool sets, as a tuning file holds
// them: what is absent is left as it is when the file is applied.
struct TuningSettings
{
    struct Gains
    {
        float kp = 0;
        float ki = 0;
    };
    struct Motor
    {
        std::optional<uint> controlMode;
        std::optional<Gains> gains;
        // The step last measured with these gains (stepTime unused), and the
        // acceleration limit it was measured under where that was known.
        std::optional<morlan::qt::scope::StepFigures> measuredStep;
        std::optional<bool> measuredAccelLimit;
    };

    std::optional<uint> comCtrl;
    std::optional<bool> accelLimit;
    std::array<Motor, Board::motorCount> motors;
};

// Reads and writes tuning files, docs/tuning.md ("Tuning files"): UTF-8 text,
// a format=2 line first, key=value lines, a [motor N] section per motor, #
// comments, and an end line last, so that a file cut short is told from a
// whole one. Format 1 files, which have no end line, still read. A file that
// does not read is refused whole, with the line and the reason.
class TuningFile
{
public:
    // Written; every format from OldestFormat up is read.
    static constexpr int Format = 2;
    static constexpr int OldestFormat = 1;
    // A step figure beyond these is no measurement of a motor (and would not
    // fit the panel): rpm either way, ms and % from 0.
    static constexpr double MaximumStepRpm = 100000;
    static constexpr double MaximumStepMs = 3600000;
    static constexpr double MaximumStepPercent = 1000000;
    // Larger is no tuning file; it is not read at all.
    static constexpr qint64 MaximumBytes = 64 * 1024;
    // The register panel's range of the gains; its lowest, its "Default",
    // selects the board's built-in gain, as any negative gain does on the
    // board: a negative gain in a file reads as the Default.
    static constexpr float MinimumKp = -0.01f;
    static constexpr float MinimumKi = -0.001f;
    static constexpr float MaximumGain = 10.0f;

    // `comment` goes into the file as # lines after the first.
    static QByteArray format(const TuningSettings &settings, const QString &comment);
    // Nothing, and "line N: reason" in *error, for a text that is no tuning file.
    static std::optional<TuningSettings> parse(const QByteArray &text, QString *error);

    // A regular file of at most MaximumBytes, opened without waiting for a
    // writer, so that a named pipe is refused, not waited for.
    static std::optional<TuningSettings> read(const QString &path, QString *error);
    // Written whole or not at all (through a temporary file beside it).
    // mayCommit, when given, is asked right before the temporary takes the
    // file's name; false leaves the old file as it was.
    static bool write(const QString &path, const TuningSettings &settings, const QString &comment,
        QString *error, const std::function<bool()> &mayCommit = {});
};

#endif // TUNINGFILE_H

#ifndef BODECOMMAND_H
#define BODECOMMAND_H

#include "gainsuggestion.h"
#include "motoridentifier.h"

#include <QCommandLineOption>
#include <QStringList>

class QCommandLineParser;

// qx31tune FILE --motor N --bode OUT.csv: the motor's measured frequency
// response against its identified model under the suggested gains, as a CSV
// and as printed figures (docs/tuning.md).
class BodeCommand
{
public:
    // Adds its option to the parser.
    explicit BodeCommand(QCommandLineParser &parser);

    bool requested(const QCommandLineParser &parser) const;
    // The recording to identify the model from: --model-from's, or the one
    // measured. An error for --model-from without --bode.
    QString modelFile(
        const QCommandLineParser &parser, const QString &recording, QString *error) const;
    // Estimates from the recording, writes the CSV and returns the lines to
    // print; false and the reason in *error when the recording does not read,
    // its samples give no estimate or the file is not written.
    // accelLimitOption is qx31tune's --accel-limit.
    bool run(const QCommandLineParser &parser, const QCommandLineOption &accelLimitOption,
        const QString &recording, int motor, const Identification &identified,
        const PiGains &gains, QStringList *lines, QString *error) const;

private:
    const QCommandLineOption m_bode;
    const QCommandLineOption m_modelFrom;
};

#endif // BODECOMMAND_H

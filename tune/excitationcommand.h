#ifndef EXCITATIONCOMMAND_H
#define EXCITATIONCOMMAND_H

#include <QCommandLineOption>

class QCommandLineParser;

// qx31tune --excitation prbs|chirp ... --write FILE: writes a set-point
// profile to excite a motor with (docs/tuning.md), instead of reading a
// recording.
class ExcitationCommand
{
public:
    // Adds its options to the parser.
    explicit ExcitationCommand(QCommandLineParser &parser);

    bool requested(const QCommandLineParser &parser) const;
    // The exit code: 0 written, 2 for a bad option or a file not written.
    int run(const QCommandLineParser &parser) const;

private:
    const QCommandLineOption m_excitation;
    const QCommandLineOption m_amplitude;
    const QCommandLineOption m_around;
    const QCommandLineOption m_seconds;
    const QCommandLineOption m_bitMs;
    const QCommandLineOption m_fromHz;
    const QCommandLineOption m_toHz;
    const QCommandLineOption m_write;
};

#endif // EXCITATIONCOMMAND_H

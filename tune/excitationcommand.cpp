/*
 * Writes a set-point profile, a pseudo-random binary sequence or a sine sweep, from command line
 * options. The constructor registers the options, most with default texts that run() parses just
 * like typed ones. run() checks them one after another and stops at the first bad one with a
 * message and exit code 2. Only when all have passed does it build the profile, save it and print
 * a summary, returning 0.
 */
#include "excitationcommand.h"

#include "excitationprofile.h"

#include <QCommandLineParser>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <optional>

namespace {

// Returns the exit code so that a check can report and leave in one statement. Messages go to
// stderr, apart from the summary on stdout.
int fail(const QString &message)
{
    QTextStream(stderr) << "qx31tune: " << message << Qt::endl;
    return 2;
}

// A finite number within [min, max], or nothing.
std::optional<double> number(const QString &text, double min, double max)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace

// The defaults are texts that value() returns when an option isn't given, while isSet() stays
// false for them; run() relies on both. --excitation and --write have no default. The bit time and
// the two frequencies take help text and default from the same constants, so these can't drift
// apart.
ExcitationCommand::ExcitationCommand(QCommandLineParser &parser)
    : m_excitation(QStringLiteral("excitation"),
        QStringLiteral("Instead of reading a recording, write a set-point profile to excite a "
                       "motor with: prbs (a pseudo-random binary sequence) or chirp (a sine "
                       "sweep), to --write."),
        QStringLiteral("prbs|chirp"))
    , m_amplitude(QStringLiteral("amplitude"),
          QStringLiteral("With --excitation: the set-point's swing either side, in rpm "
                         "(default 100)."),
          QStringLiteral("rpm"), QStringLiteral("100"))
    , m_around(QStringLiteral("around"),
          QStringLiteral("With --excitation: the set-point swung around, in rpm (default 300: "
                         "clear of standstill, where friction holds the motor)."),
          QStringLiteral("rpm"), QStringLiteral("300"))
    , m_seconds(QStringLiteral("seconds"),
          QStringLiteral("With --excitation: the profile's length (default 10)."),
          QStringLiteral("s"), QStringLiteral("10"))
    , m_bitMs(QStringLiteral("bit-ms"),
          QStringLiteral("With --excitation prbs: the time of one bit (default %1 ms).")
              .arg(ExcitationProfile::DefaultBitMs),
          QStringLiteral("ms"), QString::number(ExcitationProfile::DefaultBitMs))
    , m_fromHz(QStringLiteral("from-hz"),
          QStringLiteral("With --excitation chirp: the starting frequency (default %1 Hz).")
              .arg(ExcitationProfile::DefaultFromHz),
          QStringLiteral("hz"), QString::number(ExcitationProfile::DefaultFromHz))
    , m_toHz(QStringLiteral("to-hz"),
          QStringLiteral("With --excitation chirp: the final frequency (default %1 Hz).")
              .arg(ExcitationProfile::DefaultToHz),
          QStringLiteral("hz"), QString::number(ExcitationProfile::DefaultToHz))
    , m_write(QStringLiteral("write"),
          QStringLiteral("With --excitation: the profile file to write."), QStringLiteral("file"))
{
    parser.addOptions(
        {m_excitation, m_amplitude, m_around, m_seconds, m_bitMs, m_fromHz, m_toHz, m_write});
}

// True for any kind given, even a wrong one; run() is what refuses it.
bool ExcitationCommand::requested(const QCommandLineParser &parser) const
{
    return parser.isSet(m_excitation);
}

int ExcitationCommand::run(const QCommandLineParser &parser) const
{
    const QString kind = parser.value(m_excitation);
    const bool prbs = kind == QLatin1String("prbs");
    // The match is exact, so "PRBS" is refused as well.
    if (!prbs && kind != QLatin1String("chirp"))
        return fail(QStringLiteral("invalid --excitation %1, expected prbs or chirp").arg(kind));
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("--excitation reads no recording"));
    if (!parser.isSet(m_write))
        return fail(QStringLiteral("--excitation needs --write FILE"));
    // The options of the other kind are refused rather than ignored. For prbs the loop checks
    // --from-hz and --to-hz; for chirp both entries are --bit-ms, so the second pass just repeats
    // the first. Defaults don't trip this, as isSet() sees only what was typed.
    const QCommandLineOption &unused = prbs ? m_fromHz : m_bitMs;
    for (const QCommandLineOption *option : {&unused, prbs ? &m_toHz : &m_bitMs}) {
        if (parser.isSet(*option))
            return fail(QStringLiteral("--%1 does not go with --excitation %2")
                            .arg(option->names().constFirst(), kind));
    }
    const double maxRpm = ExcitationProfile::MaxRpm;
    const std::optional<double> amplitude = number(parser.value(m_amplitude), 0, maxRpm);
    const std::optional<double> around = number(parser.value(m_around), -maxRpm, maxRpm);
    // number() lets an amplitude of 0 through, hence the separate test. The sum is the farthest
    // the set-point gets from zero: 300 swung by 100 runs from 200 to 400, and -300 reaches -400,
    // so both count as 400. Missing numbers are tested first, before they are dereferenced.
    if (!amplitude || !(*amplitude > 0) || !around || std::abs(*around) + *amplitude > maxRpm)
        return fail(QStringLiteral("invalid --amplitude %1 or --around %2: the set-point must "
                                   "move, and stay within ±%3 rpm")
                        .arg(parser.value(m_amplitude), parser.value(m_around))
                        .arg(maxRpm));
    // Dividing by 1000.0 keeps fractions of a second that a whole-number division would drop. The
    // lower bound of 0.001 s is a single 1 ms step.
    const double maxSeconds = ExcitationProfile::MaxLengthMs / 1000.0;
    const std::optional<double> seconds = number(parser.value(m_seconds), 0.001, maxSeconds);
    if (!seconds)
        return fail(QStringLiteral("invalid --seconds %1, expected 0.001 to %2")
                        .arg(parser.value(m_seconds))
                        .arg(maxSeconds));

    ExcitationProfile profile;
    if (prbs) {
        const std::optional<double> bitMs = number(parser.value(m_bitMs), 1, 10000);
        // A fraction is refused because the cast to quint32 would quietly cut it: 20.5 would
        // become 20. The range keeps the cast from overflowing.
        if (!bitMs || *bitMs != std::floor(*bitMs))
            return fail(QStringLiteral("invalid --bit-ms %1, expected a whole 1 to 10000")
                            .arg(parser.value(m_bitMs)));
        profile = ExcitationProfile::prbs(*amplitude, *around, *seconds, quint32(*bitMs));
    } else {
        // Up to the 1 ms steps' Nyquist frequency.
        const std::optional<double> from = number(parser.value(m_fromHz), 0.001, 500);
        const std::optional<double> to = number(parser.value(m_toHz), 0.001, 500);
        // The sweep only goes upwards, so equal frequencies are refused too: 5 to 5 fails, 5 to 6
        // passes.
        if (!from || !to || !(*to > *from))
            return fail(QStringLiteral("invalid --from-hz %1 or --to-hz %2: from above 0 to a "
                                       "higher frequency, at most 500 Hz")
                            .arg(parser.value(m_fromHz), parser.value(m_toHz)));
        profile = ExcitationProfile::chirp(*amplitude, *around, *seconds, *from, *to);
    }

    const QString path = parser.value(m_write);
    QSaveFile file(path);
    const QByteArray text = profile.text();
    // The file appears under its name only at commit(), after all bytes were taken, so a failure
    // leaves an earlier profile there unchanged.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    // Printed after the save, so a summary on stdout means that the file is in place.
    QTextStream(stdout) << "profile: " << profile.description() << '\n'
                        << "rows: " << profile.points().size() << '\n'
                        << "cycle ms: " << profile.lengthMs() << '\n';
    return 0;
}

// qx31sim: a QX31 / QX44 board on the network, for running and testing the
// tool without hardware.

#include "boardvalues.h"
#include "excitationprofile.h"
#include "replay.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#else
#include <iostream>
#include <string>
#include <thread>
#endif

namespace {

#ifdef Q_OS_UNIX
// The read end wakes the event loop, the write end belongs to the signal handler. It lives at
// namespace scope because a handler is given nothing but the signal number.
int signalPipe[2] = {-1, -1};

// A handler may interrupt the program anywhere, so it may call only async-signal-safe functions.
// write() is one of them and QCoreApplication::quit() is not, which is why the request takes the
// way through the pipe.
void onTerminationSignal(int)
{
    const char byte = 1;
    // The value of the byte does not matter, only that the pipe becomes readable. A handler has no
    // way to report a failed write.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the program exits cleanly.
void quitOnTerminationSignals(QCoreApplication *app)
{
    // Without a pipe no handler is installed, and the signals keep the effect they had.
    if (::pipe(signalPipe) != 0)
        return;
    // A program started from this process would otherwise inherit both ends.
    for (int fd : signalPipe)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The application owns the notifier. A signal that comes before app.exec() is not lost: its
    // byte waits in the pipe until the event loop looks at it.
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // The handlers go in last, since they write to a pipe that must be open by then.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
#else
// On Windows a SIGINT handler runs on a thread of its own instead of interrupting the main one, so
// it needs no pipe to reach the event loop.
void onTerminationSignal(int)
{
    QCoreApplication::quit();
}

// No other process can send a console program on Windows a termination
// signal, so a line "quit" on standard input ends it too. The reader blocks
// in the read until the process ends; quit() posts to the main thread.
void quitOnTerminationSignals(QCoreApplication *)
{
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
    // The thread is detached because joining it would hold up the exit for as long as the read
    // blocks. When standard input ends, the loop ends without asking for a quit, so a program
    // started with no input keeps running.
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "quit") {
                QCoreApplication::quit();
                return;
            }
        }
    }).detach();
}
#endif

// Prints the message and returns the exit code for it, so that a caller can write "return
// fail(...)". The replay hands the same code to QCoreApplication::exit().
int fail(const QString &message)
{
    QTextStream(stderr) << "qx31sim: " << message << Qt::endl;
    return 2;
}

// Set-points whose external control value stays within the bridge's range.
constexpr double MaxLevelRpm = MotorModel::MaxControlValue * MotorModel::ProportionalRpmPerUnit;
// Far below the limit of quint32, to which readProfile() narrows periods and step times after
// checking them against this.
constexpr quint64 MaxHoldMs = 3600000; // an hour
// A lighter motor would need finer steps than the model's 1 ms.
constexpr double MinInertiaFactor = 0.25;
constexpr double MaxPlantFactor = 100;
constexpr double MaxNoiseRpm = 1000;
constexpr int MaxDelayMs = 1000;
// A winding's time constant and a shaft's resonance that the motor model's
// substeps follow.
constexpr double MinSecondPoleMs = 0.1;
constexpr double MaxSecondPoleMs = 1000;
constexpr double MinResonanceHz = 1;
constexpr double MaxResonanceHz = 200;
constexpr double MinResonanceDamping = 0.005;
constexpr double MaxResonanceDamping = 2;
constexpr double MaxQuantumRpm = 100;
// A reverse gain of 0 is refused by this bound, while reverse friction, which shares the upper
// bound, may be 0.
constexpr double MinDirectionFactor = 0.1;
constexpr double MaxDirectionFactor = 10;
// 86,400,000 ms, which a 32-bit int still holds; the setter of --load narrows to int.
constexpr int MaxLoadAtMs = 24 * 3600 * 1000;

// Digits only: toULongLong() alone would take a sign and spaces.
std::optional<quint64> wholeNumber(const QString &text)
{
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    // A number too large for 64 bits already fails in the conversion. The digit test then refuses
    // "+5" or " 5", while leading zeros pass: "007" is 7.
    if (!ok || text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        }))
        return std::nullopt;
    return value;
}

std::optional<double> finiteNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Holds references to the options of a CommandLine, which must outlive it; readSimulatorOptions()
// builds one just for the call.
struct ProfileOptions
{
    const QCommandLineOption &steps;
    const QCommandLineOption &stepMs;
    const QCommandLineOption &square;
};

// The default levels unless --steps or --square gives others.
std::optional<SetPointProfile> readProfile(
    const QCommandLineParser &parser, const ProfileOptions &options, QString *error)
{
    // The square wave brings its own levels and timing, so an option for either is refused by name
    // rather than ignored.
    if (parser.isSet(options.square)) {
        for (const QCommandLineOption *option : {&options.steps, &options.stepMs}) {
            if (parser.isSet(*option)) {
                *error = QStringLiteral("--%1 does not go with --square")
                             .arg(option->names().constFirst());
                return std::nullopt;
            }
        }
        const QString text = parser.value(options.square);
        QStringList parts = text.split(QLatin1Char(','));
        parts.resize(2); // a missing period reads as empty, an extra part shows below
        // Text that is no number becomes 0, which the range check below refuses, so unreadable and
        // out-of-range values share one message.
        const double amplitude = finiteNumber(parts[0]).value_or(0);
        const quint64 period = wholeNumber(parts[1]).value_or(0);
        // The commas are counted in the text as given, because resizing has cut the list to two:
        // "500,2000,1" would otherwise pass for the pair 500 and 2000. A lone "500" has no comma
        // and fails here too.
        if (text.count(QLatin1Char(',')) != 1 || !(amplitude > 0) || amplitude > MaxLevelRpm
            || period < 2 || period > MaxHoldMs) {
            *error = QStringLiteral("invalid square wave %1, expected AMPLITUDE,PERIOD: an "
                                    "amplitude above 0 up to %2 rpm, a period of 2 to %3 ms")
                         .arg(text, QString::number(MaxLevelRpm), QString::number(MaxHoldMs));
            return std::nullopt;
        }
        return SetPointProfile::square(amplitude, quint32(period));
    }

    // This hold time applies to the default levels as well as to those of --steps, so --step-ms
    // works without --steps.
    quint32 stepMs = SimulatedBoard::ProfileStepMs;
    if (parser.isSet(options.stepMs)) {
        const std::optional<quint64> ms = wholeNumber(parser.value(options.stepMs));
        // The check comes before the cast to quint32, which would otherwise cut a large number
        // down to some other step time.
        if (!ms || *ms < 1 || *ms > MaxHoldMs) {
            *error = QStringLiteral("invalid step time %1, expected 1 to %2 ms")
                         .arg(parser.value(options.stepMs), QString::number(MaxHoldMs));
            return std::nullopt;
        }
        stepMs = quint32(*ms);
    }
    if (!parser.isSet(options.steps))
        return SimulatedBoard::defaultProfile(stepMs);
    const QString text = parser.value(options.steps);
    QList<double> levels;
    // split() keeps empty parts, so "100,,200", a trailing comma and an empty list all produce a
    // part that is no number and are refused. At least one level is therefore passed on.
    for (const QString &part : text.split(QLatin1Char(','))) {
        const std::optional<double> rpm = finiteNumber(part);
        // Set-points may be negative or 0; only their magnitude is limited.
        if (!rpm || std::abs(*rpm) > MaxLevelRpm) {
            *error = QStringLiteral("invalid steps %1, expected set-points in rpm separated by "
                                    "commas, each from -%2 to %2")
                         .arg(text, QString::number(MaxLevelRpm));
            return std::nullopt;
        }
        levels.append(*rpm);
    }
    return SetPointProfile::steps(levels, stepMs);
}

using Plants = std::array<MotorModel::Plant, Board::motorCount>;

// A value of a per-motor option: X for every motor, or M:X for motor M alone
// (M a whole number, which must name a motor; a text before the first colon
// that is no number is part of the value, as in a Windows path).
struct MotorValue
{
    std::optional<quint64> motor; // none for every motor
    QString value;

    // Compared in 64 bits, so that a huge motor number cannot wrap around into a valid one.
    bool validMotor() const { return !motor || *motor < quint64(Board::motorCount); }
    bool applies(int m) const { return !motor || *motor == quint64(m); }
};

// "2:0.5" gives motor 2 and "0.5"; "0.5" gives every motor. In "C:\a.csv" the text before the
// colon is no number, so the whole text is the value, and "1:C:\a.csv" gives motor 1 with the path
// intact. A motor number out of range is kept as it is, so callers must check validMotor() before
// using the result.
MotorValue motorValue(const QString &text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const std::optional<quint64> motor
        = colon < 0 ? std::nullopt : wholeNumber(text.left(colon));
    if (!motor)
        return {std::nullopt, text};
    return {motor, text.mid(colon + 1)};
}

// The common ending of the error messages about per-motor options; motors count from 0, so the
// last one is motorCount - 1.
QString perMotorHint()
{
    return QStringLiteral("for every motor, or MOTOR:VALUE for motor 0 to %1 alone")
        .arg(Board::motorCount - 1);
}

// One numeric per-motor option as a table row: readPlantOption() parses and checks the value by
// these fields, then calls the setter for each motor concerned. Both limits are themselves
// allowed.
struct PlantOption
{
    // Refers to the CommandLine's own option, which must live as long as the row.
    const QCommandLineOption &option;
    QString what; // the value, for the error message
    double min;
    double max;
    // Demands digits only, because the setters of such options cast to int and would silently turn
    // 2.5 into 2.
    bool whole;
    std::function<void(MotorModel::Plant &, double)> set;
};

// Each value in the order given: X sets every motor, M:X motor M alone, so that
// a later value overrides an earlier one.
bool readPlantOption(const QCommandLineParser &parser, const PlantOption &plantOption,
    Plants *plants, QString *error)
{
    // An option that was not given has no values, so the loop does not run and the plants keep
    // what they had. After a failure the values before the bad one are already stored; the caller
    // gives up all options then.
    for (const QString &value : parser.values(plantOption.option)) {
        const MotorValue target = motorValue(value);
        std::optional<double> x = finiteNumber(target.value);
        // finiteNumber() also reads "5.0" and "1e2", which a whole-number option does not take.
        if (plantOption.whole && !wholeNumber(target.value))
            x.reset();
        if (!target.validMotor() || !x || *x < plantOption.min || *x > plantOption.max) {
            *error = QStringLiteral("invalid %1 %2, expected %3 from %4 to %5 %6")
                         .arg(plantOption.option.names().constFirst(), value, plantOption.what,
                             QString::number(plantOption.min), QString::number(plantOption.max),
                             perMotorHint());
            return false;
        }
        for (int m = 0; m < Board::motorCount; ++m) {
            if (target.applies(m))
                plantOption.set((*plants)[m], *x);
        }
    }
    return true;
}

// --resonance [M:]HZ,DAMPING[,motor|load], in the order given.
bool readResonance(const QCommandLineParser &parser, const QCommandLineOption &option,
    Plants *plants, QString *error)
{
    // For example "0:20,0.05,load" gives motor 0 a resonance at 20 Hz with damping 0.05, measured
    // on the load side; without the third part it would be the motor side.
    for (const QString &text : parser.values(option)) {
        const MotorValue target = motorValue(text);
        const QStringList parts = target.value.split(QLatin1Char(','));
        // value() returns an empty text past the end of the list, so the parts can be read before
        // their number is checked below.
        const std::optional<double> hz = finiteNumber(parts.value(0));
        const std::optional<double> damping = finiteNumber(parts.value(1));
        // The default stands in only for an absent third part. "20,0.05," has one, though empty,
        // and is refused.
        const QString side = parts.value(2, QStringLiteral("motor"));
        // Everything is checked before the first write, so a refused value changes no motor.
        if (!target.validMotor() || parts.size() < 2 || parts.size() > 3 || !hz
            || *hz < MinResonanceHz || *hz > MaxResonanceHz || !damping
            || *damping < MinResonanceDamping || *damping > MaxResonanceDamping
            || (side != QLatin1String("motor") && side != QLatin1String("load"))) {
            *error = QStringLiteral("invalid resonance %1, expected HZ,DAMPING[,motor|load] "
                                    "(%2 to %3 Hz, a damping ratio of %4 to %5, measured on the "
                                    "motor or the load side) %6")
                         .arg(text, QString::number(MinResonanceHz),
                             QString::number(MaxResonanceHz), QString::number(MinResonanceDamping),
                             QString::number(MaxResonanceDamping), perMotorHint());
            return false;
        }
        // The three fields are written together: a later value for the same motor replaces the
        // side too, even when it does not name one.
        for (int m = 0; m < Board::motorCount; ++m) {
            if (!target.applies(m))
                continue;
            (*plants)[m].resonanceHz = *hz;
            (*plants)[m].resonanceDamping = *damping;
            (*plants)[m].resonanceOnLoad = side == QLatin1String("load");
        }
    }
    return true;
}

// A set-point profile file (docs/tuning.md) as the simulator's levels.
std::optional<SetPointProfile> readProfileFile(const QString &path, QString *error)
{
    // A symbolic link to a regular file counts as a regular file.
    const QFileInfo info(path);
    // A named pipe or a device is not waited for.
    if (!info.isFile()) {
        *error = QStringLiteral("%1: not a regular file").arg(path);
        return std::nullopt;
    }
    // Checked before opening, so that an oversized file is refused without being read.
    if (info.size() > ExcitationProfile::MaxFileBytes) {
        *error = QStringLiteral("%1: larger than %2 MiB")
                     .arg(path)
                     .arg(ExcitationProfile::MaxFileBytes / (1024 * 1024));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString reason;
    // The read is limited as well: a file that grows after the size check brings in at most one
    // byte more than the limit.
    const std::optional<ExcitationProfile> profile
        = ExcitationProfile::parse(file.read(ExcitationProfile::MaxFileBytes + 1), &reason);
    if (!profile) {
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return std::nullopt;
    }
    // Each row is the time in ms followed by the set-point in rpm, the form in which
    // SetPointProfile takes them.
    QList<std::pair<quint32, double>> rows;
    for (const ExcitationProfile::Point &point : profile->points())
        rows.append({point.timeMs, point.rpm});
    return SetPointProfile::fromRows(rows);
}

// --profile [M:]FILE, in the order given.
bool readProfileFiles(const QCommandLineParser &parser, const QCommandLineOption &option,
    std::array<std::optional<SetPointProfile>, Board::motorCount> *profiles, QString *error)
{
    // Every file named is read, even one that a later value replaces, so a bad file is an error in
    // any position.
    for (const QString &text : parser.values(option)) {
        const MotorValue target = motorValue(text);
        // "1:" names a motor but leaves no path and is refused here, before anything is opened.
        if (!target.validMotor() || target.value.isEmpty()) {
            *error = QStringLiteral("invalid profile %1, expected FILE %2")
                         .arg(text, perMotorHint());
            return false;
        }
        // The file is read once and its profile copied to each motor it applies to. Motors that no
        // value names keep an empty entry.
        const std::optional<SetPointProfile> profile = readProfileFile(target.value, error);
        if (!profile)
            return false;
        for (int m = 0; m < Board::motorCount; ++m) {
            if (target.applies(m))
                (*profiles)[m] = *profile;
        }
    }
    return true;
}

// The whole file is checked before the socket opens: a recording that does not
// read sends nothing.
int replay(QCoreApplication &app, const Replay::Options &options)
{
    // From here on the name means this object, not the function. It has no parent and is destroyed
    // on return, before the application that main() holds.
    Replay replay(options, nullptr);
    QString error;
    if (!replay.load(&error))
        return fail(error);
    if (!replay.start(&error))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(options.bindAddress.toString())
                        .arg(options.port)
                        .arg(error));
    // This only prints. It does not ask the event loop to end when the recording has been played.
    QObject::connect(&replay, &Replay::finished, &app, [&replay] {
        QTextStream(stdout) << "qx31sim: replay finished, " << replay.datagramsSent()
                            << " datagrams sent" << Qt::endl;
    });
    // fail() prints the message and returns 2; exit() makes that the result of app.exec() below,
    // and so the exit code of the process.
    QObject::connect(&replay, &Replay::failed, &app,
        [](const QString &message) { QCoreApplication::exit(fail(message)); });
    // Captures the options by reference, which works because main() keeps them until replay() has
    // returned. The message starts with the path and the line, so the place in the recording can
    // be found.
    QObject::connect(&replay, &Replay::gapShortened, &app, [&options](qint64 line, qint64 gapMs) {
        QTextStream(stderr) << "qx31sim: " << options.path << ':' << line << ": a gap of " << gapMs
                            << " ms shortened to " << options.maxGapMs << " ms" << Qt::endl;
    });
    quitOnTerminationSignals(&app);
    // Printed only once the socket listens. Qt::endl flushes, so a program that reads this output
    // through a pipe sees the line at once and can start sending.
    QTextStream(stdout) << "qx31sim: replaying " << options.path << " (" << replay.rowCount()
                        << " rows, " << QString::fromLatin1(replay.firmwareVersion())
                        << ") listening on " << options.bindAddress.toString() << ':'
                        << replay.localPort() << Qt::endl;
    // Quitting on a signal gives 0, a failed replay 2.
    const int result = app.exec();
    // The summary needs the event loop to return, which is what the termination handlers are for.
    // It goes to standard error, apart from the status lines.
    QTextStream(stderr) << "qx31sim: " << replay.commandsReceived() << " commands received, "
                        << replay.datagramsSent() << " datagrams sent" << Qt::endl;
    return result;
}

// Every option of the simulator, added to one parser.
struct CommandLine
{
    CommandLine();

    // A new option needs its member here, an initialiser in the constructor and a place in
    // addOptions(). If it suits only one of the two modes, it also belongs in the list of refused
    // options in readReplayOptions() or readSimulatorOptions().
    QCommandLineParser parser;
    const QCommandLineOption port;
    const QCommandLineOption bind;
    const QCommandLineOption board;
    const QCommandLineOption firmware;
    const QCommandLineOption rate;
    const QCommandLineOption flood;
    const QCommandLineOption replay;
    const QCommandLineOption speed;
    const QCommandLineOption maxGap;
    const QCommandLineOption steps;
    const QCommandLineOption stepMs;
    const QCommandLineOption square;
    const QCommandLineOption profile;
    const QCommandLineOption inertia;
    const QCommandLineOption friction;
    const QCommandLineOption noise;
    const QCommandLineOption delay;
    const QCommandLineOption secondPole;
    const QCommandLineOption resonance;
    const QCommandLineOption quantize;
    const QCommandLineOption reverseGain;
    const QCommandLineOption reverseFriction;
    const QCommandLineOption load;
    const QCommandLineOption verbose;
};

// Builds the help text from the profile itself, so that the levels named there follow a change of
// the defaults.
QString defaultLevelsText()
{
    QStringList levels;
    // Held in a variable so that the profile lives while the loop walks its levels.
    const SetPointProfile profile = SimulatedBoard::defaultProfile();
    for (const SetPointProfile::Level &level : profile.levels())
        levels.append(QString::number(level.rpm));
    return levels.join(QLatin1Char(','));
}

// The last text of an option, where present, is its default. value() returns it when the user gave
// nothing, but isSet() stays false, and the mode checks rely on that: --rate has a default of 100
// and is still refused with --replay only when it was typed. Options without a default must be
// tested with isSet() or read with values().
CommandLine::CommandLine()
    : port(QStringLiteral("port"),
        QStringLiteral("UDP port to listen on (default %1).").arg(Board::boardPort),
        QStringLiteral("port"), QString::number(Board::boardPort))
    , bind(QStringLiteral("bind"),
          QStringLiteral("IPv4 address to listen on (default 127.0.0.1). Only a loopback "
                         "address unless given here."),
          QStringLiteral("address"), QStringLiteral("127.0.0.1"))
    , board(QStringLiteral("board"), QStringLiteral("Board model: qx31 (default) or qx44."),
          QStringLiteral("model"), QStringLiteral("qx31"))
    , firmware(QStringLiteral("firmware"),
          QStringLiteral("Firmware version text to answer with (overrides --board)."),
          QStringLiteral("text"))
    , rate(QStringLiteral("rate"),
          QStringLiteral("Message A per second and monitored motor (default 100)."),
          QStringLiteral("hz"), QStringLiteral("100"))
    , flood(QStringLiteral("flood"),
          QStringLiteral("Send message A at this total rate whatever the monitoring."),
          QStringLiteral("rate"))
    , replay(QStringLiteral("replay"),
          QStringLiteral("Play back a recording of the tool instead of simulating: its board "
                         "messages with their timing, its firmware text (docs/recording.md)."),
          QStringLiteral("file"))
    , speed(QStringLiteral("speed"),
          QStringLiteral("With --replay: play this many times faster (default 1)."),
          QStringLiteral("factor"), QStringLiteral("1"))
    , maxGap(QStringLiteral("max-gap"),
          QStringLiteral("With --replay: shorten a longer stretch without board messages to "
                         "this many ms of the recording (default 5000; 0 keeps every gap)."),
          QStringLiteral("ms"), QStringLiteral("5000"))
    , steps(QStringLiteral("steps"),
          QStringLiteral("Speed set-points in rpm, comma-separated, each held for --step-ms, in "
                         "a cycle (default %1).")
              .arg(defaultLevelsText()),
          QStringLiteral("levels"))
    , stepMs(QStringLiteral("step-ms"),
          QStringLiteral("Hold time of each set-point level (default %1).")
              .arg(SimulatedBoard::ProfileStepMs),
          QStringLiteral("ms"))
    , square(QStringLiteral("square"),
          QStringLiteral("A square wave set-point between +amplitude and -amplitude rpm."),
          QStringLiteral("amplitude,period-ms"))
    , profile(QStringLiteral("profile"),
          QStringLiteral("Play a set-point profile file (time in ms, set-point in rpm; "
                         "qx31tune --excitation writes one, docs/tuning.md) in a cycle; "
                         "MOTOR:FILE for one motor. Repeatable."),
          QStringLiteral("[motor:]file"))
    , inertia(QStringLiteral("inertia"),
          QStringLiteral("Factor on the rotor and load inertia, %1 to %2 (default 1); "
                         "MOTOR:X for one motor. Repeatable.")
              .arg(MinInertiaFactor)
              .arg(MaxPlantFactor),
          QStringLiteral("[motor:]x"))
    , friction(QStringLiteral("friction"),
          QStringLiteral("Factor on viscous and Coulomb friction, 0 to %1 (default 1); "
                         "MOTOR:X for one motor. Repeatable.")
              .arg(MaxPlantFactor),
          QStringLiteral("[motor:]x"))
    , noise(QStringLiteral("noise"),
          QStringLiteral("Standard deviation of Gaussian noise on the measured speed, 0 to %1 "
                         "rpm (default 0); MOTOR:RPM for one motor. Repeatable.")
              .arg(MaxNoiseRpm),
          QStringLiteral("[motor:]rpm"))
    , delay(QStringLiteral("delay"),
          QStringLiteral("Dead time of the speed measurement, 0 to %1 ms (default 0); "
                         "MOTOR:MS for one motor. Repeatable.")
              .arg(MaxDelayMs),
          QStringLiteral("[motor:]ms"))
    , secondPole(QStringLiteral("second-pole"),
          QStringLiteral("The winding's electrical time constant, a second pole of the motor, "
                         "%1 to %2 ms (default none); MOTOR:MS for one motor. Repeatable.")
              .arg(MinSecondPoleMs)
              .arg(MaxSecondPoleMs),
          QStringLiteral("[motor:]ms"))
    , resonance(QStringLiteral("resonance"),
          QStringLiteral("A resonant shaft between two equal halves of the inertia: its "
                         "frequency (%1 to %2 Hz), damping ratio and the side the speed is "
                         "measured on (motor, the default, or load); MOTOR:... for one motor. "
                         "Repeatable.")
              .arg(MinResonanceHz)
              .arg(MaxResonanceHz),
          QStringLiteral("[motor:]hz,damping[,motor|load]"))
    , quantize(QStringLiteral("quantize"),
          QStringLiteral("Report the measured speed in whole multiples of this many rpm, as an "
                         "encoder's resolution does, 0 to %1 (default 0: exact); MOTOR:RPM for "
                         "one motor. Repeatable.")
              .arg(MaxQuantumRpm),
          QStringLiteral("[motor:]rpm"))
    , reverseGain(QStringLiteral("reverse-gain"),
          QStringLiteral("Factor on the drive while the motor turns in reverse, %1 to %2 "
                         "(default 1); MOTOR:X for one motor. Repeatable.")
              .arg(MinDirectionFactor)
              .arg(MaxDirectionFactor),
          QStringLiteral("[motor:]x"))
    , reverseFriction(QStringLiteral("reverse-friction"),
          QStringLiteral("Factor on friction while the motor turns in reverse, 0 to %1 "
                         "(default 1); MOTOR:X for one motor. Repeatable.")
              .arg(MaxDirectionFactor),
          QStringLiteral("[motor:]x"))
    , load(QStringLiteral("load"),
          QStringLiteral("After this many ms a second load as heavy as the first is coupled on: "
                         "twice the inertia and friction; MOTOR:MS for one motor. Repeatable."),
          QStringLiteral("[motor:]ms"))
    , verbose(QStringList {QStringLiteral("v"), QStringLiteral("verbose")},
          QStringLiteral("Print one line per command received."))
{
    parser.setApplicationDescription(
        QStringLiteral("Simulates a QX31 or QX44 motor I/O board on UDP."));
    parser.addHelpOption();
    // The parser keeps copies; the members serve afterwards to ask it for values. It rejects an
    // option on the command line that is not in this list.
    parser.addOptions({port, bind, board, firmware, rate, flood, replay, speed, maxGap, steps,
        stepMs, square, profile, inertia, friction, noise, delay, secondPole, resonance,
        quantize, reverseGain, reverseFriction, load, verbose});
}

// Where to listen, for the simulator and the replay alike.
bool readListening(const CommandLine &line, QHostAddress *address, quint16 *port, QString *error)
{
    bool ok = false;
    const uint number = line.parser.value(line.port).toUInt(&ok);
    // The range is checked before narrowing to 16 bits, where 70000 would become 4464. Port 0 is
    // refused because it would let the system choose a port the user does not know.
    if (!ok || number == 0 || number > 65535) {
        *error = QStringLiteral("invalid port %1").arg(line.parser.value(line.port));
        return false;
    }
    *port = quint16(number);
    *address = QHostAddress(line.parser.value(line.bind));
    // The text is parsed, not looked up: "localhost" gives an address without a protocol and is
    // refused, as is an IPv6 address.
    if (address->protocol() != QAbstractSocket::IPv4Protocol) {
        *error = QStringLiteral("invalid IPv4 address %1").arg(line.parser.value(line.bind));
        return false;
    }
    // A notice, not an error. The board is then reachable from other machines, and the user should
    // see that.
    if (!address->isLoopback()) {
        QTextStream(stderr) << "qx31sim: listening on " << address->toString()
                            << ", which is not a loopback address" << Qt::endl;
    }
    return true;
}

bool readReplayOptions(const CommandLine &line, Replay::Options *options, QString *error)
{
    const QCommandLineParser &parser = line.parser;
    // A recording supplies the firmware text and the motor data itself, so the options that shape
    // a simulated board are refused rather than ignored. --port, --bind and --verbose remain, as
    // they serve both modes.
    for (const QCommandLineOption *option :
        {&line.board, &line.firmware, &line.rate, &line.flood, &line.steps, &line.stepMs,
            &line.square, &line.profile, &line.inertia, &line.friction, &line.noise, &line.delay,
            &line.secondPole, &line.resonance, &line.quantize, &line.reverseGain,
            &line.reverseFriction, &line.load}) {
        if (parser.isSet(*option)) {
            *error = QStringLiteral("--%1 does not go with --replay")
                         .arg(option->names().constFirst());
            return false;
        }
    }
    options->path = parser.value(line.replay);
    bool ok = false;
    options->speed = parser.value(line.speed).toDouble(&ok);
    // Written as !(speed > 0) so that a NaN is refused too, which "speed <= 0" would let through.
    // Infinity fails the upper limit.
    if (!ok || !(options->speed > 0) || options->speed > 1000) {
        *error = QStringLiteral("invalid speed %1, expected more than 0 and at most 1000")
                     .arg(parser.value(line.speed));
        return false;
    }
    const QString maxGap = parser.value(line.maxGap);
    const std::optional<quint64> maxGapMs = wholeNumber(maxGap);
    // The upper half of the quint64 range would turn negative in the cast to qint64 below.
    if (!maxGapMs || *maxGapMs > quint64(std::numeric_limits<qint64>::max())) {
        *error = QStringLiteral("invalid maximum gap %1, expected a whole number of ms, 0 or more")
                     .arg(maxGap);
        return false;
    }
    options->maxGapMs = qint64(*maxGapMs);
    options->verbose = parser.isSet(line.verbose);
    return true;
}

bool readSimulatorOptions(const CommandLine &line, Simulator::Options *options, QString *error)
{
    const QCommandLineParser &parser = line.parser;
    // The counterpart of the check in readReplayOptions(): their defaults do not count as set, so
    // only an option the user typed is refused.
    for (const QCommandLineOption *option : {&line.speed, &line.maxGap}) {
        if (parser.isSet(*option)) {
            *error
                = QStringLiteral("--%1 goes with --replay only").arg(option->names().constFirst());
            return false;
        }
    }
    // Lower case first, so that "QX44" is accepted as well.
    const QString board = parser.value(line.board).toLower();
    if (board == QLatin1String("qx31")) {
        options->firmwareVersion = "QX31 3.2.1 (simulated)";
    } else if (board == QLatin1String("qx44")) {
        options->firmwareVersion = "QX44 1.0.7 (simulated)";
    } else {
        *error = QStringLiteral("unknown board %1, expected qx31 or qx44").arg(board);
        return false;
    }
    // Replaces the text chosen by --board, whose value must be valid even so.
    if (parser.isSet(line.firmware)) {
        // Latin-1 takes one byte per character, so the size compared with the limit is both the
        // length in bytes and the number of characters.
        options->firmwareVersion = parser.value(line.firmware).toLatin1();
        if (options->firmwareVersion.size() > Board::maxFirmwareTextLength) {
            *error = QStringLiteral("firmware text longer than %1 characters")
                         .arg(Board::maxFirmwareTextLength);
            return false;
        }
    }
    bool ok = false;
    options->rateHz = parser.value(line.rate).toDouble(&ok);
    // As with the replay speed, the negated comparison catches NaN along with 0 and negative
    // rates.
    if (!ok || !(options->rateHz > 0) || options->rateHz > 1e6) {
        *error = QStringLiteral("invalid rate %1").arg(parser.value(line.rate));
        return false;
    }
    // Without --flood the options keep their initial flood rate; there is no default text to
    // parse.
    if (parser.isSet(line.flood)) {
        options->floodRate = parser.value(line.flood).toDouble(&ok);
        if (!ok || !(options->floodRate > 0) || options->floodRate > 1e9) {
            *error = QStringLiteral("invalid flood rate %1").arg(parser.value(line.flood));
            return false;
        }
    }
    options->verbose = parser.isSet(line.verbose);

    // Read before the profile files and even when these will cover every motor, so a mistake in
    // --steps or --square is reported in any case.
    const std::optional<SetPointProfile> profile
        = readProfile(parser, {line.steps, line.stepMs, line.square}, error);
    if (!profile)
        return false;
    options->profile = *profile;
    if (!readProfileFiles(parser, line.profile, &options->motorProfiles, error))
        return false;
    // Known only after all the files are read: one --profile without a motor number covers every
    // motor, and so does one for each motor separately.
    const bool everyMotorHasFile = std::all_of(options->motorProfiles.cbegin(),
        options->motorProfiles.cend(), [](const auto &p) { return p.has_value(); });
    // With a file for every motor, the common levels would have no motor left to drive. With files
    // for only some of them, these options stay allowed.
    for (const QCommandLineOption *option : {&line.steps, &line.stepMs, &line.square}) {
        if (everyMotorHasFile && parser.isSet(*option)) {
            *error = QStringLiteral("--%1 does not go with a --profile for every motor")
                         .arg(option->names().constFirst());
            return false;
        }
    }
    // Each row writes a field of its own, so the order of the rows has no effect; only the order
    // of values within one option does. The limits belong with those in the help texts and should
    // change together. --second-pole does not accept 0: leaving the option out is how to have
    // none.
    const PlantOption plantOptions[] = {
        {line.inertia, QStringLiteral("a factor"), MinInertiaFactor, MaxPlantFactor, false,
            [](MotorModel::Plant &plant, double x) { plant.inertiaFactor = x; }},
        {line.friction, QStringLiteral("a factor"), 0, MaxPlantFactor, false,
            [](MotorModel::Plant &plant, double x) { plant.frictionFactor = x; }},
        {line.noise, QStringLiteral("rpm"), 0, MaxNoiseRpm, false,
            [](MotorModel::Plant &plant, double x) { plant.noiseRpm = x; }},
        {line.delay, QStringLiteral("whole ms"), 0, MaxDelayMs, true,
            [](MotorModel::Plant &plant, double x) { plant.measurementDelayMs = int(x); }},
        {line.secondPole, QStringLiteral("ms"), MinSecondPoleMs, MaxSecondPoleMs, false,
            [](MotorModel::Plant &plant, double x) { plant.secondPoleMs = x; }},
        {line.quantize, QStringLiteral("rpm"), 0, MaxQuantumRpm, false,
            [](MotorModel::Plant &plant, double x) { plant.quantumRpm = x; }},
        {line.reverseGain, QStringLiteral("a factor"), MinDirectionFactor, MaxDirectionFactor,
            false, [](MotorModel::Plant &plant, double x) { plant.reverseGainFactor = x; }},
        {line.reverseFriction, QStringLiteral("a factor"), 0, MaxDirectionFactor, false,
            [](MotorModel::Plant &plant, double x) { plant.reverseFrictionFactor = x; }},
        {line.load, QStringLiteral("whole ms"), 0, MaxLoadAtMs, true,
            [](MotorModel::Plant &plant, double x) { plant.loadAtMs = int(x); }},
    };
    for (const PlantOption &plantOption : plantOptions) {
        if (!readPlantOption(parser, plantOption, &options->plants, error))
            return false;
    }
    // Handled apart from the table because one value of --resonance carries two numbers and a
    // side, where a table row takes a single number.
    return readResonance(parser, line.resonance, &options->plants, error);
}

int simulate(QCoreApplication &app, const Simulator::Options &options)
{
    // Destroyed on return, while the application in main() still exists.
    Simulator simulator(options, nullptr);
    QString error;
    // A port that is in use, for example, ends here with exit code 2, before any line claims that
    // the board is listening.
    if (!simulator.start(&error))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(options.bindAddress.toString())
                        .arg(options.port)
                        .arg(error));
    // Installed after a successful start, so until then a signal ends the process directly, with
    // no summary.
    quitOnTerminationSignals(&app);
    QTextStream(stdout) << "qx31sim: " << QString::fromLatin1(options.firmwareVersion)
                        << " listening on " << options.bindAddress.toString() << ':'
                        << simulator.localPort() << Qt::endl;
    // Blocks for the whole run; the counts printed below are therefore final.
    const int result = app.exec();
    QTextStream(stderr) << "qx31sim: " << simulator.commandsReceived() << " commands received, "
                        << simulator.datagramsSent() << " datagrams sent" << Qt::endl;
    return result;
}

} // namespace

// Options common to both modes are read first, then --replay decides which reader checks the rest
// and which function runs the event loop. A refused value ends with exit code 2.
int main(int argc, char *argv[])
{
    // Must come first: the parser takes its arguments from it, and the sockets and notifiers need
    // its event loop.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qx31sim"));
    CommandLine line;
    // Does not return for --help or an unknown option: it prints and ends the process itself.
    line.parser.process(app);

    QHostAddress address;
    quint16 port = 0;
    QString error;
    if (!readListening(line, &address, &port, &error))
        return fail(error);
    // Without --replay, its companions --speed and --max-gap reach readSimulatorOptions(), which
    // refuses them.
    if (line.parser.isSet(line.replay)) {
        Replay::Options options;
        options.bindAddress = address;
        options.port = port;
        if (!readReplayOptions(line, &options, &error))
            return fail(error);
        // The options are passed by reference and used until the event loop ends, so they have to
        // stay in this scope across the call.
        return replay(app, options);
    }
    Simulator::Options options;
    options.bindAddress = address;
    options.port = port;
    if (!readSimulatorOptions(line, &options, &error))
        return fail(error);
    return simulate(app, options);
}

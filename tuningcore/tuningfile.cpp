/*
 * Reads and writes tuning settings as lines of key=value with one section for each motor. Reading
 * goes from readBytes, which bounds the size, to Parser::run, which takes each line through line,
 * keyValue and value; endSection checks what can be judged only once a section is complete. The
 * first error stops the parse and no settings are returned. format writes the same keys and words,
 * and write puts them in a temporary file that replaces the old one at its commit.
 */
#include "tuningfile.h"

#include "showntext.h"
#include "stepfiguretext.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <charconv>
#include <cmath>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using morlan::qt::scope::StepFigures;

namespace {

// The values serve as indexes into keyNames and Section::seen, and the six step figures, less
// firstStepKey, into Section::step. A new key must therefore take the same place here and in
// keyNames. Keys after StepError count as optional with a step.
enum class Key {
    ComCtrl,
    AccelLimit,
    Mode,
    Kp,
    Ki,
    StepFrom,
    StepTo,
    StepRise,
    StepOvershoot,
    StepSettling,
    StepError,
    // Optional with a step: what it was measured under.
    StepAccelLimit,
    StepBand,
    StepNoise,
};

struct KeyName
{
    Key key;
    const char *name;
    // Whether the key stands in a [motor N] section or in the part before the first one.
    bool inMotor;
};

// In the order of Key, because endSection looks up names by the key's value.
constexpr KeyName keyNames[] = {
    {Key::ComCtrl, "comctrl", false},
    {Key::AccelLimit, "accel_limit", false},
    {Key::Mode, "mode", true},
    {Key::Kp, "kp", true},
    {Key::Ki, "ki", true},
    {Key::StepFrom, "step_from_rpm", true},
    {Key::StepTo, "step_to_rpm", true},
    {Key::StepRise, "step_rise_ms", true},
    {Key::StepOvershoot, "step_overshoot_percent", true},
    {Key::StepSettling, "step_settling_ms", true},
    {Key::StepError, "step_error_rpm", true},
    {Key::StepAccelLimit, "step_accel_limit", true},
    {Key::StepBand, "step_band_rpm", true},
    {Key::StepNoise, "step_noise_rpm", true},
};
constexpr int keyCount = int(sizeof keyNames / sizeof keyNames[0]);
// StepFrom to StepError must stay next to each other: endSection loops over them, and the
// difference to this one is the place in Section::step.
constexpr int firstStepKey = int(Key::StepFrom);
constexpr int lastStepKey = int(Key::StepError);

// The words a step figure reads when the response does not give it, as the
// tool shows it.
using morlan::qt::scope::StepFigureText;
// format writes these words and value compares with them, so a change of the shown text also
// changes what files are accepted.
const char *const notReached = StepFigureText::NotReached;
const char *const noOvershoot = StepFigureText::NoOvershoot;
const char *const notSettled = StepFigureText::NotSettled;
const char *const notMeasurable = StepFigureText::NotMeasurable;

QString quoted(const QString &value)
{
    return QLatin1Char('\'') + Board::shownText(value, Board::Backslash::Kept) + QLatin1Char('\'');
}

// Takes the whole text or fails, and leaves *out alone on failure. from_chars ignores the locale
// and skips no blanks.
template <typename Number> bool parseNumber(const QString &text, Number *out)
{
    const QByteArray bytes = text.toUtf8();
    const char *end = bytes.constData() + bytes.size();
    Number value {};
    const std::from_chars_result result = std::from_chars(bytes.constData(), end, value);
    // result.ptr stops at the first character that is no part of the number, so "12x" fails
    // although 12 was read.
    if (bytes.isEmpty() || result.ptr != end || result.ec != std::errc())
        return false;
    *out = value;
    return true;
}

// The shortest text that gives back the same value, so gains survive writing and reading
// unchanged.
template <typename Number> QByteArray numberText(Number value)
{
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, qsizetype(result.ptr - buffer));
}

// NaN stands for a figure the response did not give, and `missing` is the word for it. Others get
// one decimal: 12.34 becomes 12.3.
QByteArray figureText(double value, const char *missing)
{
    if (std::isnan(value))
        return QByteArray(missing);
    // A value that rounds to zero is written without a sign, as it reads back.
    const QByteArray text = QByteArray::number(value, 'f', 1);
    // For example -0.04, which 'f' with one decimal writes as -0.0.
    return text == "-0.0" ? QByteArray("0.0") : text;
}

// One section being read: the board-wide part before the first [motor N], or
// a motor's.
struct Section
{
    // -1 is the board-wide part, for which endSection has nothing to check.
    int motor = -1;
    // The line of the section's header, named by errors that show only at the section's end.
    int line = 0;
    bool seen[keyCount] = {};
    // In the order of Key from StepFrom to StepError; NaN where the file has a word instead of a
    // number.
    double step[6] = {};
    std::optional<bool> accelLimit;
    // 0 means not given; endSection then derives the band from the step's size.
    double band = 0;
    double noise = 0;
    // Set when overshoot or settling reads as not measurable, which NaN alone could not tell from
    // no overshoot or not settled.
    bool notMeasurable = false;
};

// Good for one text: settings, section and error gather in the members, so parse makes a new
// parser for each call.
class Parser
{
public:
    std::optional<TuningSettings> run(const QByteArray &text, QString *error);

private:
    bool fail(int line, const QString &reason)
    {
        // Returning false lets every check pass the error up with a plain return, until run leaves
        // its loop.
        m_error = QStringLiteral("line %1: %2").arg(line).arg(reason);
        return false;
    }
    bool line(int number, const QString &text);
    bool keyValue(int number, const QString &key, const QString &value);
    bool value(int number, const KeyName &key, const QString &text);
    bool endSection();

    TuningSettings m_settings;
    Section m_section;
    bool m_formatSeen = false;
    // 0 until the format line is read, so an `end` before it is not taken as the end line.
    int m_format = 0;
    // The end line of format 2, and the line it was on.
    int m_endLine = 0;
    bool m_motorSeen[Board::motorCount] = {};
    QString m_error;
};

std::optional<TuningSettings> Parser::run(const QByteArray &text, QString *error)
{
    // A final newline gives one more, empty piece, so `number` ends one past the last written
    // line.
    const QList<QByteArray> lines = text.split('\n');
    int number = 0;
    for (QByteArray bytes : lines) {
        ++number;
        // Files with CRLF line ends are read like those with LF.
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // Stateless: a line that ends inside a character is an error, not a wait.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(bytes);
        if (decoder.hasError()) {
            fail(number, QStringLiteral("not UTF-8 text"));
            break;
        }
        if (!line(number, decoded.trimmed()))
            break;
    }
    // The checks after the loop run only without an earlier error, so the first reason is the one
    // reported.
    if (m_error.isEmpty() && !m_formatSeen)
        fail(1, QStringLiteral("no format=%1 line: not a tuning file").arg(TuningFile::Format));
    // Format 1 asks for no end line, so its files are accepted without one.
    if (m_error.isEmpty() && m_format >= 2 && m_endLine == 0) {
        fail(number,
            QStringLiteral("the file ends without its end line: it was cut short, and nothing "
                           "of it is taken"));
    }
    // The last section has no header after it that would have it checked.
    if (m_error.isEmpty())
        endSection();
    if (!m_error.isEmpty()) {
        *error = m_error;
        return std::nullopt;
    }
    return m_settings;
}

bool Parser::line(int number, const QString &text)
{
    // Before all other checks, so comments and blank lines may stand anywhere, even before the
    // format line and after the end line.
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
        return true;
    if (m_endLine > 0)
        return fail(number, QStringLiteral("%1 after the end line").arg(quoted(text)));
    if (m_format >= 2 && text == QLatin1String("end")) {
        // The line number doubles as the flag: lines count from 1, so 0 means no end line yet.
        m_endLine = number;
        return true;
    }
    if (text.startsWith(QLatin1Char('['))) {
        if (!m_formatSeen)
            return fail(number, QStringLiteral("expected format=%1 first").arg(TuningFile::Format));
        const QString name = QStringLiteral("[motor ");
        // The number is what lies between prefix and bracket: in "[motor 2]", 9 characters long,
        // the prefix takes 7 and the bracket 1, which leaves "2".
        bool ok = text.startsWith(name) && text.endsWith(QLatin1Char(']'));
        int motor = -1;
        if (ok)
            ok = parseNumber(text.mid(name.size(), text.size() - name.size() - 1), &motor);
        if (!ok)
            return fail(
                number, QStringLiteral("%1 is no section: expected [motor N]").arg(quoted(text)));
        if (motor < 0 || motor >= Board::motorCount)
            return fail(number,
                QStringLiteral("no motor %1: the motors are 0 to %2")
                    .arg(motor)
                    .arg(Board::motorCount - 1));
        if (m_motorSeen[motor])
            return fail(number, QStringLiteral("a second [motor %1] section").arg(motor));
        // The section before is checked while m_section still holds it; the assignment below
        // discards its keys and step figures.
        if (!endSection())
            return false;
        m_motorSeen[motor] = true;
        m_section = Section();
        m_section.motor = motor;
        m_section.line = number;
        return true;
    }
    // Split at the first equals sign; blanks around it do not count, so "kp = 0.5" gives kp and
    // 0.5.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return fail(number,
            QStringLiteral("expected key=value, [motor N], a # comment or a blank line, not %1")
                .arg(quoted(text)));
    return keyValue(number, text.left(equals).trimmed(), text.mid(equals + 1).trimmed());
}

bool Parser::keyValue(int number, const QString &key, const QString &value)
{
    // Handled apart from keyNames because the other keys are refused until it was read.
    if (key == QLatin1String("format")) {
        if (m_formatSeen)
            return fail(number, QStringLiteral("a second format line"));
        int format = 0;
        if (!parseNumber(value, &format))
            return fail(number, QStringLiteral("format: %1 is not a number").arg(quoted(value)));
        if (format < TuningFile::OldestFormat || format > TuningFile::Format)
            return fail(number,
                QStringLiteral("format %1: this tool reads formats %2 to %3")
                    .arg(format)
                    .arg(TuningFile::OldestFormat)
                    .arg(TuningFile::Format));
        m_formatSeen = true;
        // Kept for the rest of the parse, as it decides whether an end line is known and required.
        m_format = format;
        return true;
    }
    if (!m_formatSeen)
        return fail(number, QStringLiteral("expected format=%1 first").arg(TuningFile::Format));
    for (const KeyName &name : keyNames) {
        if (key != QLatin1String(name.name))
            continue;
        const bool inMotor = m_section.motor >= 0;
        if (name.inMotor && !inMotor)
            return fail(number, QStringLiteral("%1 belongs in a [motor N] section").arg(name.name));
        if (!name.inMotor && inMotor)
            return fail(number,
                QStringLiteral("%1 belongs before the first [motor N] section").arg(name.name));
        // The flags belong to the section, so each motor may have its own kp, but not two.
        bool &seen = m_section.seen[int(name.key)];
        if (seen)
            return fail(number, QStringLiteral("a second %1").arg(name.name));
        seen = true;
        // The parameter `value` hides the method of that name, hence this->.
        return this->value(number, name, value);
    }
    return fail(number, QStringLiteral("unknown key %1").arg(quoted(key)));
}

// Checks one value and stores it. Board-wide values, modes and gains go straight to m_settings;
// what belongs to a step waits in m_section until endSection knows that the step is complete.
bool Parser::value(int number, const KeyName &key, const QString &text)
{
    const QString name = QLatin1String(key.name);
    // Null in the board-wide part. The motor cases below may dereference it, since keyValue has
    // refused their keys outside a motor's section.
    TuningSettings::Motor *motor
        = m_section.motor >= 0 ? &m_settings.motors[size_t(m_section.motor)] : nullptr;
    switch (key.key) {
    case Key::ComCtrl: {
        uint state = 0;
        // Parsed as unsigned, so a text with a minus sign is no number here.
        if (!parseNumber(text, &state)
            || (state != Board::ComCtrlDisabled && state != Board::ComCtrlSerial
                && state != Board::ComCtrlTelnet))
            return fail(number, QStringLiteral("comctrl: %1 is not 0, 1 or 3").arg(quoted(text)));
        m_settings.comCtrl = state;
        return true;
    }
    case Key::AccelLimit:
        if (text != QLatin1String("on") && text != QLatin1String("off"))
            return fail(
                number, QStringLiteral("accel_limit: %1 is not on or off").arg(quoted(text)));
        m_settings.accelLimit = text == QLatin1String("on");
        return true;
    case Key::Mode: {
        uint state = 0;
        if (!parseNumber(text, &state)
            || (state != Board::InternalController && state != Board::ExternalController
                && state != Board::SetPointProportional))
            return fail(number, QStringLiteral("mode: %1 is not 1, 2 or 3").arg(quoted(text)));
        motor->controlMode = state;
        return true;
    }
    case Key::Kp:
    case Key::Ki: {
        float gain = 0;
        // from_chars also reads "inf" and "nan", which the range check alone would not fully
        // catch: NaN compares false with both limits.
        if (!parseNumber(text, &gain) || !std::isfinite(gain))
            return fail(number, QStringLiteral("%1: %2 is not a number").arg(name, quoted(text)));
        // kp and ki have different lower limits, and the limit is also the value that a negative
        // gain becomes.
        const float minimum = key.key == Key::Kp ? TuningFile::MinimumKp : TuningFile::MinimumKi;
        if (gain < minimum || gain > TuningFile::MaximumGain)
            return fail(number,
                QStringLiteral("%1: %2 is out of the range %3 to %4")
                    .arg(name, text, QString::fromLatin1(numberText(minimum)))
                    .arg(double(TuningFile::MaximumGain)));
        // The board runs its built-in gain for any negative one: the panel's
        // Default, written and shown as such.
        if (gain < 0)
            gain = minimum;
        // Whichever of kp and ki comes first creates the pair; endSection refuses a section that
        // has just one of them.
        if (!motor->gains)
            motor->gains = TuningSettings::Gains();
        (key.key == Key::Kp ? motor->gains->kp : motor->gains->ki) = gain;
        return true;
    }
    case Key::StepAccelLimit:
        if (text != QLatin1String("on") && text != QLatin1String("off"))
            return fail(number, QStringLiteral("%1: %2 is not on or off").arg(name, quoted(text)));
        // Not yet stored for the motor: without a step this key is an error, found in endSection.
        m_section.accelLimit = text == QLatin1String("on");
        return true;
    case Key::StepBand:
    case Key::StepNoise: {
        double value = 0;
        // 0 is accepted and has the same effect as leaving the key out.
        if (!parseNumber(text, &value) || !std::isfinite(value) || value < 0
            || value > TuningFile::MaximumStepRpm)
            return fail(number,
                QStringLiteral("%1: %2 is not a number from 0 to %3")
                    .arg(name, quoted(text))
                    .arg(TuningFile::MaximumStepRpm, 0, 'f', 0));
        (key.key == Key::StepBand ? m_section.band : m_section.noise) = value;
        return true;
    }
    // The six step figures share the code below.
    default:
        break;
    }
    // A step figure: a number, or for the three that a response may not give,
    // the word the tool shows then; overshoot and settling may be too noisy to
    // measure.
    if ((key.key == Key::StepOvershoot || key.key == Key::StepSettling)
        && text == QLatin1String(notMeasurable)) {
        m_section.step[int(key.key) - firstStepKey] = std::nan("");
        // Either of the two figures sets it for the step as a whole.
        m_section.notMeasurable = true;
        return true;
    }
    // Null for the speeds before and after the step and for the error, which must be numbers.
    const char *word = key.key == Key::StepRise ? notReached
        : key.key == Key::StepOvershoot         ? noOvershoot
        : key.key == Key::StepSettling          ? notSettled
                                                : nullptr;
    double figure = 0;
    if (word && text == QLatin1String(word)) {
        figure = std::nan("");
    } else if (!parseNumber(text, &figure) || !std::isfinite(figure)) {
        return fail(number,
            word ? QStringLiteral("%1: %2 is neither a number nor '%3'")
                       .arg(name, quoted(text), QLatin1String(word))
                 : QStringLiteral("%1: %2 is not a number").arg(name, quoted(text)));
    }
    // Speeds and their error may be negative, as a motor turns both ways; times and the overshoot
    // may not.
    const bool rpm
        = key.key == Key::StepFrom || key.key == Key::StepTo || key.key == Key::StepError;
    const double low = rpm ? -TuningFile::MaximumStepRpm : 0;
    const double high = rpm             ? TuningFile::MaximumStepRpm
        : key.key == Key::StepOvershoot ? TuningFile::MaximumStepPercent
                                        : TuningFile::MaximumStepMs;
    // The NaN of a word passes, since both comparisons are false for it.
    if (figure < low || figure > high)
        return fail(number,
            QStringLiteral("%1: %2 is out of the range %3 to %4")
                .arg(name, text)
                .arg(low, 0, 'f', 0)
                .arg(high, 0, 'f', 0));
    // StepFrom goes to place 0, StepTo to 1 and StepError to 5.
    m_section.step[int(key.key) - firstStepKey] = figure;
    return true;
}

// Checks the keys of the section just read against each other and hands its step to the motor.
// Called at the next header and once after the last line.
bool Parser::endSection()
{
    if (m_section.motor < 0)
        return true;
    const QString section = QStringLiteral("[motor %1]").arg(m_section.motor);
    const bool *seen = m_section.seen;
    // Unequal means that one is there without the other; a section with neither, such as one with
    // a mode only, passes.
    if (seen[int(Key::Kp)] != seen[int(Key::Ki)])
        return fail(m_section.line,
            QStringLiteral("%1 has %2 but no %3: the gains are set together")
                .arg(section, QLatin1String(seen[int(Key::Kp)] ? "kp" : "ki"),
                    QLatin1String(seen[int(Key::Kp)] ? "ki" : "kp")));
    // Three cases follow: no figure is a section without a step, all six are a step, and one to
    // five are an error that names the missing ones.
    int stepKeys = 0;
    QStringList missing;
    for (int k = firstStepKey; k <= lastStepKey; ++k) {
        if (seen[k])
            ++stepKeys;
        else
            missing.append(QLatin1String(keyNames[k].name));
    }
    if (stepKeys == 0) {
        // Without a step, the optional keys would describe nothing, so the first one found is
        // refused.
        for (int k = lastStepKey + 1; k < keyCount; ++k) {
            if (seen[k])
                return fail(m_section.line,
                    QStringLiteral("%1 has %2 but no measured step")
                        .arg(section, QLatin1String(keyNames[k].name)));
        }
        return true;
    }
    if (!missing.isEmpty())
        return fail(m_section.line,
            QStringLiteral("%1 has a measured step without %2: a step needs all six figures")
                .arg(section, missing.join(QStringLiteral(", "))));
    // kp stands for both gains, as the check above made sure that they come together.
    if (!seen[int(Key::Kp)])
        return fail(m_section.line,
            QStringLiteral("%1 has a measured step but no gains it was measured with")
                .arg(section));
    // The places are from, to, rise, overshoot, settling and error, which must match the member
    // order of StepFigures after its first.
    const double *f = m_section.step;
    StepFigures figures {0, f[0], f[1], f[2], f[3], f[4], f[5]};
    // Files from before the band was kept hold 2 % steps.
    figures.bandHalfWidth = m_section.band > 0
        ? m_section.band
        : morlan::qt::scope::StepResponse::settlingBand * std::abs(f[1] - f[0]);
    figures.noise.sigma = m_section.noise;
    figures.noiseTooLarge = m_section.notMeasurable;
    TuningSettings::Motor &motor = m_settings.motors[size_t(m_section.motor)];
    motor.measuredStep = figures;
    motor.measuredAccelLimit = m_section.accelLimit;
    return true;
}

#ifndef Q_OS_WIN
// The file's bytes, without waiting for a writer that a named pipe would need.
bool readBytes(const QString &path, QByteArray *out, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        // O_NONBLOCK makes the open of a named pipe return at once, and the check for a regular
        // file then refuses it. A call interrupted by a signal is repeated.
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return false;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("not a regular file");
        return false;
    }
    // Refuses a large file before any of it is read.
    if (status.st_size > TuningFile::MaximumBytes) {
        ::close(fd);
        *error = QStringLiteral("larger than %1 KiB: not a tuning file")
                     .arg(TuningFile::MaximumBytes / 1024);
        return false;
    }
    QFile file;
    // With AutoCloseHandle the descriptor passes to `file`, which closes it on the later returns;
    // after a failed open it is closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    *out = file.read(TuningFile::MaximumBytes + 1);
    // One byte more than the limit was asked for, which tells a file of exactly MaximumBytes from
    // a larger one. Needed besides the size above, as the file may grow in between.
    if (out->size() > TuningFile::MaximumBytes) {
        *error = QStringLiteral("larger than %1 KiB: not a tuning file")
                     .arg(TuningFile::MaximumBytes / 1024);
        return false;
    }
    return true;
}
#else
// The same contract through Qt alone: the bytes, or false with a reason that read puts after the
// path.
bool readBytes(const QString &path, QByteArray *out, QString *error)
{
    const QFileInfo info(path);
    // A path that does not exist passes here, so that open gives the system's own reason.
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    *out = file.read(TuningFile::MaximumBytes + 1);
    if (out->size() > TuningFile::MaximumBytes) {
        *error = QStringLiteral("larger than %1 KiB: not a tuning file")
                     .arg(TuningFile::MaximumBytes / 1024);
        return false;
    }
    return true;
}
#endif

} // namespace

// Writes what is known and leaves out the rest, so that a missing key reads back as not set. The
// order follows the parser's rules: format first, board-wide keys before the motors, end last.
QByteArray TuningFile::format(const TuningSettings &settings, const QString &comment)
{
    QByteArray out = "# qx31view tuning file (docs/tuning.md)\n";
    if (!comment.isEmpty()) {
        // Each line gets its own #, as the second line of a comment would otherwise be read as a
        // key.
        for (const QString &line : comment.split(QLatin1Char('\n')))
            out += "# " + Board::shownText(line, Board::Backslash::Kept).toUtf8() + '\n';
    }
    out += "format=" + QByteArray::number(Format) + '\n';
    if (settings.comCtrl)
        out += "comctrl=" + QByteArray::number(*settings.comCtrl) + '\n';
    if (settings.accelLimit)
        out += QByteArray("accel_limit=") + (*settings.accelLimit ? "on" : "off") + '\n';
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        const TuningSettings::Motor &m = settings.motors[size_t(motor)];
        // A motor with neither gets no section, not even for a measured step, which needs gains to
        // be read back.
        if (!m.controlMode && !m.gains)
            continue;
        out += "\n[motor " + QByteArray::number(motor) + "]\n";
        if (m.controlMode)
            out += "mode=" + QByteArray::number(*m.controlMode) + '\n';
        // The mode can stand alone; the step below cannot, so it is reached only with gains.
        if (!m.gains)
            continue;
        out += "kp=" + numberText(m.gains->kp) + '\n';
        out += "ki=" + numberText(m.gains->ki) + '\n';
        if (!m.measuredStep)
            continue;
        const StepFigures &f = *m.measuredStep;
        out += "step_from_rpm=" + figureText(f.initialValue, "") + '\n';
        out += "step_to_rpm=" + figureText(f.finalValue, "") + '\n';
        out += "step_rise_ms=" + figureText(f.riseTime, notReached) + '\n';
        // NaN has two possible words here: noiseTooLarge chooses the one that sets the flag again
        // on reading.
        out += "step_overshoot_percent="
            + figureText(f.overshootPercent, f.noiseTooLarge ? notMeasurable : noOvershoot) + '\n';
        out += "step_settling_ms="
            + figureText(f.settlingTime, f.noiseTooLarge ? notMeasurable : notSettled) + '\n';
        out += "step_error_rpm=" + figureText(f.steadyStateError, "") + '\n';
        // What the step was measured under.
        if (m.measuredAccelLimit)
            out += QByteArray("step_accel_limit=") + (*m.measuredAccelLimit ? "on" : "off") + '\n';
        // A band of 2 % is what a file without the key means.
        const double twoPercent = morlan::qt::scope::StepResponse::settlingBand
            * std::abs(f.finalValue - f.initialValue);
        // Compared as written, with one decimal: for a step from 100 to 600 rpm, 10.04 counts as
        // the 10.0 of 2 % and is left out, while 12.5 is written.
        if (figureText(f.bandHalfWidth, "") != figureText(twoPercent, "") && f.bandHalfWidth > 0)
            out += "step_band_rpm=" + figureText(f.bandHalfWidth, "") + '\n';
        // Two decimals, where the other figures have one. No noise is left out and reads back as
        // 0.
        if (f.noise.sigma > 0)
            out += "step_noise_rpm=" + QByteArray::number(f.noise.sigma, 'f', 2) + '\n';
    }
    // Written last, so that its absence shows the reader a file cut short.
    out += "end\n";
    return out;
}

std::optional<TuningSettings> TuningFile::parse(const QByteArray &text, QString *error)
{
    return Parser().run(text, error);
}

// Puts the path before the reason, whether the bytes or their text failed; a parse error also
// names its line. *error is written on failure only.
std::optional<TuningSettings> TuningFile::read(const QString &path, QString *error)
{
    QByteArray bytes;
    QString reason;
    if (!readBytes(path, &bytes, &reason)) {
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return std::nullopt;
    }
    std::optional<TuningSettings> settings = parse(bytes, &reason);
    if (!settings)
        *error = QStringLiteral("%1, %2").arg(path, reason);
    return settings;
}

// Replaces the file at `path` or leaves it as it was, with the reason in *error. An empty
// mayCommit means that nobody is asked.
bool TuningFile::write(const QString &path, const TuningSettings &settings, const QString &comment,
    QString *error, const std::function<bool()> &mayCommit)
{
    const QFileInfo info(path);
    // A new path passes; something that exists but is no file, such as a directory, is refused
    // before the temporary is made.
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("%1: not a regular file").arg(path);
        return false;
    }
    // Unbuffered, so that a full disk fails the write itself: a buffered
    // write takes the bytes, and the commit of Qt 6.4 renames a temporary
    // that the disk refused (empty) over the old file. What reached the disk
    // is checked before the commit; an uncommitted file is removed and the
    // old one stays.
    const QByteArray bytes = format(settings, comment);
    QSaveFile file(path);
    // The chain stops at the first step that fails; both the count that write took and the size of
    // the temporary must match the bytes.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && file.write(bytes) == bytes.size() && file.flush() && file.size() == bytes.size();
    // Asked after the whole text is written and just before the commit, the last moment at which
    // the old file can still be kept.
    if (written && mayCommit && !mayCommit()) {
        file.cancelWriting();
        *error = QStringLiteral("%1: given up before it was saved").arg(path);
        return false;
    }
    if (!written || !file.commit()) {
        // A size that does not match may come without an error from the device, and then has no
        // text of its own.
        const QString reason = file.error() == QFileDevice::NoError
            ? QStringLiteral("not written whole")
            : file.errorString();
        file.cancelWriting();
        *error = QStringLiteral("%1: %2").arg(path, reason);
        return false;
    }
    return true;
}

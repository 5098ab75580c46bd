// Tuning files: what is written reads back bit for bit, and a file that does
// not read is refused whole with its line and the reason.
#include "tuningfile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using morlan::qt::scope::StepFigures;

namespace {

// Stands for a figure the response could not give. NaN is unequal even to itself, so such figures
// are compared through sameFigure.
const double nan = std::nan("");

// Every kind of entry: board-wide settings, a motor with gains and a measured
// step, one with a step whose response gave no figures, one with a mode only.
TuningSettings everything()
{
    TuningSettings s;
    s.comCtrl = Board::ComCtrlTelnet;
    s.accelLimit = false;
    s.motors[0].controlMode = Board::InternalController;
    // Together with motor 1's 0.30769231 and 1e-05, these gains try a short decimal, one that
    // needs many digits and one with an exponent.
    s.motors[0].gains = TuningSettings::Gains {0.3066f, 0.005262f};
    // Measured under noise, with the limit off: a band wider than 2 %.
    StepFigures noisy {0, 150, 450, 133.4, 0.2, 214, -0.5};
    // 2 % of the step from 150 to 450 would be 6 rpm. The wider 15.3 has to be written out, as a
    // reader could not work it out from the step.
    noisy.bandHalfWidth = 15.3;
    noisy.noise.sigma = 5.1;
    s.motors[0].measuredStep = noisy;
    s.motors[0].measuredAccelLimit = false;
    s.motors[1].gains = TuningSettings::Gains {0.30769231f, 1e-05f};
    // The band is left unset here, so it reads back as 2 % of the 600 rpm between -300 and 300,
    // which is 12 rpm.
    s.motors[1].measuredStep = StepFigures {0, -300, 300, nan, nan, nan, 12.3};
    s.motors[1].measuredAccelLimit = true;
    // A step too noisy for settling and overshoot.
    s.motors[3].controlMode = Board::ExternalController;
    s.motors[3].gains = TuningSettings::Gains {0.2f, 0.004f};
    StepFigures tooNoisy {0, 0, 30, 140, nan, nan, 0.3};
    // The band of 33.5 rpm is wider than the whole step of 30 rpm. Motor 3 also leaves
    // measuredAccelLimit unset, which has to read back as unset.
    tooNoisy.bandHalfWidth = 33.5;
    tooNoisy.noise.sigma = 5;
    tooNoisy.noiseTooLarge = true;
    s.motors[3].measuredStep = tooNoisy;
    return s;
}

// A figure read back: the same number to the tenth it is written with, or
// the same word.
bool sameFigure(double read, double written)
{
    // Rounding to a tenth moves a figure by at most 0.05, and the 1e-9 allows for floating-point
    // error at exactly that distance. A NaN read where a number was written fails, since a
    // comparison with NaN is false.
    return std::isnan(written) ? std::isnan(read) : std::abs(read - written) < 0.05 + 1e-9;
}

} // namespace

// The refused test runs once for each row of refused_data. The other tests build their text or
// files themselves, with everything() as the common set of settings.
class TestTuningFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip();
    void formatOneAndNegativeGains();
    void emptySettingsLeaveEverything();
    void refused_data();
    void refused();
    void fileOnDisk();
    void notARegularFile();
};

void TestTuningFile::initTestCase()
{
    // Test mode makes QStandardPaths return test locations, which keeps the user's own files out
    // of reach.
    QStandardPaths::setTestModeEnabled(true);
}

void TestTuningFile::roundTrip()
{
    const TuningSettings written = everything();
    const QByteArray text = TuningFile::format(written, QStringLiteral("saved from 127.0.0.1"));
    QVERIFY(text.startsWith("# qx31view tuning file"));
    QVERIFY(text.contains("\nformat=2\n"));
    QVERIFY(text.endsWith("\nend\n"));
    QVERIFY(text.contains("\nkp=0.3066\nki=0.005262\n"));
    QVERIFY(text.contains("\nstep_rise_ms=not reached\n"));
    // Motor 2 has no settings in everything(), so it must get no section at all; an empty one
    // would be clutter.
    QVERIFY(!text.contains("[motor 2]"));
    QVERIFY(text.contains("\nstep_accel_limit=off\nstep_band_rpm=15.3\nstep_noise_rpm=5.10\n"));
    // A missing figure is written as one of two phrases: motor 1's rise was not reached, while
    // motor 3's settling is lost in noise. The phrases keep the cases apart, so that noiseTooLarge
    // can be compared after reading.
    QVERIFY(text.contains("\nstep_settling_ms=not measurable\n"));

    QString error;
    const std::optional<TuningSettings> read = TuningFile::parse(text, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->comCtrl, written.comCtrl);
    QCOMPARE(read->accelLimit, written.accelLimit);
    for (int motor = 0; motor < Board::motorCount; ++motor) {
        const TuningSettings::Motor &r = read->motors[size_t(motor)];
        const TuningSettings::Motor &w = written.motors[size_t(motor)];
        QCOMPARE(r.controlMode, w.controlMode);
        // A failed QCOMPARE leaves the test at once, so the read value is dereferenced below only
        // when both sides hold one. The measured step is guarded in the same way.
        QCOMPARE(r.gains.has_value(), w.gains.has_value());
        if (w.gains) {
            // The bits of the floats that were sent.
            QCOMPARE(r.gains->kp, w.gains->kp);
            QCOMPARE(r.gains->ki, w.gains->ki);
        }
        QCOMPARE(r.measuredStep.has_value(), w.measuredStep.has_value());
        if (w.measuredStep) {
            const StepFigures &rf = *r.measuredStep;
            const StepFigures &wf = *w.measuredStep;
            QVERIFY(sameFigure(rf.initialValue, wf.initialValue));
            QVERIFY(sameFigure(rf.finalValue, wf.finalValue));
            QVERIFY(sameFigure(rf.riseTime, wf.riseTime));
            QVERIFY(sameFigure(rf.overshootPercent, wf.overshootPercent));
            QVERIFY(sameFigure(rf.settlingTime, wf.settlingTime));
            QVERIFY(sameFigure(rf.steadyStateError, wf.steadyStateError));
            // A band unwritten is 2 %.
            QVERIFY(sameFigure(rf.bandHalfWidth,
                wf.bandHalfWidth > 0 ? wf.bandHalfWidth
                                     : 0.02 * std::abs(wf.finalValue - wf.initialValue)));
            QCOMPARE(rf.noise.sigma, wf.noise.sigma);
            QCOMPARE(rf.noiseTooLarge, wf.noiseTooLarge);
        }
        QCOMPARE(r.measuredAccelLimit, w.measuredAccelLimit);
    }
    // Writing what was read has to give the same text byte for byte, so saving a loaded file again
    // changes nothing. This includes motor 1, whose band was unset at first and is 12 rpm after
    // reading.
    QCOMPARE(TuningFile::format(*read, QStringLiteral("saved from 127.0.0.1")), text);
}

// A format 1 file, written before the end line, reads as it always did; a
// negative gain in it is the board's built-in one, the panel's Default, and
// is written again as such.
void TestTuningFile::formatOneAndNegativeGains()
{
    QString error;
    const std::optional<TuningSettings> read = TuningFile::parse(
        "# qx31view tuning file (docs/tuning.md)\nformat=1\ncomctrl=3\n[motor 0]\nkp=-0.005\n"
        "ki=0\n[motor 1]\nkp=0.4\nki=-0.0001\n",
        &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->comCtrl, std::optional<uint>(3));
    // Any gain below zero becomes the panel's Default: -0.005 turns into -0.01 for kp, and -0.0001
    // into -0.001 for ki. Zero is an ordinary gain and stays 0.
    QCOMPARE(read->motors[0].gains->kp, TuningFile::MinimumKp);
    QCOMPARE(read->motors[0].gains->ki, 0.0f);
    QCOMPARE(read->motors[1].gains->kp, 0.4f);
    QCOMPARE(read->motors[1].gains->ki, TuningFile::MinimumKi);
    const QByteArray again = TuningFile::format(*read, QString());
    // The literal text also pins the values of MinimumKp and MinimumKi, which the comparisons
    // above take from TuningFile itself.
    QVERIFY(again.contains("[motor 0]\nkp=-0.01\nki=0\n"));
    QVERIFY(again.contains("[motor 1]\nkp=0.4\nki=-0.001\n"));
}

// A file that holds only its format line reads, and leaves every setting.
void TestTuningFile::emptySettingsLeaveEverything()
{
    QString error;
    // The text starts with a UTF-8 byte order mark, has CRLF line ends and blank lines, and puts
    // spaces around the equals sign, as an editor or a person might. None of it may get in the way
    // of the format line.
    const std::optional<TuningSettings> read
        = TuningFile::parse("\xef\xbb\xbf# only a comment\r\n\r\nformat = 1\r\n", &error);
    QVERIFY2(read, qPrintable(error));
    QVERIFY(!read->comCtrl && !read->accelLimit);
    for (const TuningSettings::Motor &m : read->motors)
        QVERIFY(!m.controlMode && !m.gains && !m.measuredStep);
}

void TestTuningFile::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");

    const QByteArray head = "# tuning\nformat=1\n";
    const QByteArray motor = head + "[motor 0]\n";
    QTest::newRow("empty") << QByteArray() << "line 1: no format=2 line";
    // Comments may come before the format line but settings may not, since the format decides how
    // the lines after it are read.
    QTest::newRow("a setting before the format")
        << QByteArray("comctrl=1\nformat=1\n") << "line 1: expected format=2 first";
    QTest::newRow("a newer format") << QByteArray("# from later\nformat=3\n")
                                    << "line 2: format 3: this tool reads formats 1 to 2";
    // Format 2 ends with its end line: a file cut short, even between two
    // lines, is refused whole.
    QTest::newRow("cut inside a value") << QByteArray("format=2\n[motor 0]\nkp=0.3066\nki=0.0")
                                        << "line 4: the file ends without its end line";
    QTest::newRow("cut before a section")
        << QByteArray("format=2\ncomctrl=1\n") << "line 3: the file ends without its end line";
    QTest::newRow("something after the end")
        << QByteArray("format=2\nend\ncomctrl=1\n") << "line 3: 'comctrl=1' after the end line";
    // Format 1 has no end line, so there the word is just a line that is not key=value.
    QTest::newRow("an end line in format 1") << head + "end\n"
                                             << "line 3: expected key=value, [motor N]";
    QTest::newRow("a second format line") << head + "format=1\n"
                                          << "line 3: a second format line";
    QTest::newRow("not key=value") << head + "kp 0.3\n"
                                   << "line 3: expected key=value, [motor N], a # comment";
    QTest::newRow("unknown key") << head + "gain=2\n"
                                 << "line 3: unknown key 'gain'";
    QTest::newRow("what a step was measured under, without a step")
        << motor + "kp=0.3\nki=0.005\nstep_accel_limit=on\n"
        << "line 3: [motor 0] has step_accel_limit but no measured step";
    QTest::newRow("a limit neither on nor off") << motor + "kp=0.3\nki=0.005\nstep_accel_limit=1\n"
                                                << "line 6: step_accel_limit: '1' is not on or off";
    QTest::newRow("a negative band")
        << motor + "step_band_rpm=-2\n"
        << "line 4: step_band_rpm: '-2' is not a number from 0 to 100000";
    QTest::newRow("motor key outside a section") << head + "kp=0.3\n"
                                                 << "line 3: kp belongs in a [motor N] section";
    QTest::newRow("board key in a section") << motor + "comctrl=1\n"
                                            << "line 4: comctrl belongs before the first [motor N]";
    QTest::newRow("a second key") << head + "comctrl=1\ncomctrl=3\n"
                                  << "line 4: a second comctrl";
    QTest::newRow("no section") << head + "[motors 0]\n"
                                << "line 3: '[motors 0]' is no section";
    QTest::newRow("no such motor") << head + "[motor 4]\n"
                                   << "line 3: no motor 4: the motors are 0 to 3";
    QTest::newRow("a second section") << motor + "mode=1\n[motor 0]\n"
                                      << "line 5: a second [motor 0] section";
    // The accepted values have a gap: 2 lies between 1 and 3 but is refused, so a simple range
    // check would not do.
    QTest::newRow("set-point source 2") << head + "comctrl=2\n"
                                        << "line 3: comctrl: '2' is not 0, 1 or 3";
    QTest::newRow("acceleration limit yes") << head + "accel_limit=yes\n"
                                            << "line 3: accel_limit: 'yes' is not on or off";
    QTest::newRow("mode 0") << motor + "mode=0\n"
                            << "line 4: mode: '0' is not 1, 2 or 3";
    // Numbers use a decimal point whatever the locale; a decimal comma is refused instead of being
    // read as 0.
    QTest::newRow("kp not a number") << motor + "kp=0,3\nki=0.1\n"
                                     << "line 4: kp: '0,3' is not a number";
    QTest::newRow("ki not finite") << motor + "kp=0.3\nki=nan\n"
                                   << "line 5: ki: 'nan' is not a number";
    QTest::newRow("kp beyond the panel's range")
        << motor + "kp=12\nki=0.1\n"
        << "line 4: kp: 12 is out of the range -0.01 to 10";
    // Negative gains down to the minimum stand for the Default, as in formatOneAndNegativeGains;
    // anything lower is refused and not raised to it.
    QTest::newRow("ki below the panel's Default")
        << motor + "kp=0.3\nki=-0.002\n"
        << "line 5: ki: -0.002 is out of the range -0.001 to 10";
    QTest::newRow("kp without ki") << motor + "kp=0.3\n[motor 1]\n"
                                   << "line 3: [motor 0] has kp but no ki";
    // A phrase in place of a number is allowed for figures such as the rise time, but a step
    // always has a starting speed.
    QTest::newRow("a step figure that is a word elsewhere")
        << motor + "kp=0.3\nki=0.1\nstep_from_rpm=not reached\n"
        << "line 6: step_from_rpm: 'not reached' is not a number";
    // Beyond any motor's measurement, and wider than the panel.
    QTest::newRow("a step figure of 1e300")
        << motor + "kp=0.3\nki=0.1\nstep_from_rpm=0\nstep_to_rpm=1e300\n"
        << "line 7: step_to_rpm: 1e300 is out of the range -100000 to 100000";
    QTest::newRow("a negative rise time")
        << motor + "kp=0.3\nki=0.1\nstep_rise_ms=-5\n"
        << "line 6: step_rise_ms: -5 is out of the range 0 to 3600000";
    // One step figure is enough to make a measured step, which then needs the rest. The reason
    // lists every missing key at once, so that the file can be put right in one go.
    QTest::newRow("a step missing figures")
        << motor + "kp=0.3\nki=0.1\nstep_rise_ms=10\n"
        << "line 3: [motor 0] has a measured step without step_from_rpm, step_to_rpm, "
           "step_overshoot_percent, step_settling_ms, step_error_rpm";
    QTest::newRow("a step without gains") << motor
            + "step_from_rpm=0\nstep_to_rpm=1\nstep_rise_ms=1\nstep_overshoot_percent=0\n"
              "step_settling_ms=1\nstep_error_rpm=0\n"
                                          << "line 3: [motor 0] has a measured step but no gains";
    // The byte e9 followed by a line break is not valid UTF-8. It sits in a comment, which shows
    // that the encoding is checked on ignored text too.
    QTest::newRow("not UTF-8") << head + "# caf\xe9\n"
                               << "line 3: not UTF-8 text";
    QTest::newRow("a control character shown escaped") << head + "k\x01p=1\n"
                                                       << "line 3: unknown key 'k\\x01p'";
}

void TestTuningFile::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);

    QString reason;
    QVERIFY(!TuningFile::parse(text, &reason));
    // The rows hold only the beginning of the reason, so its ending can be reworded without
    // touching them. On a mismatch the full reason is printed.
    QVERIFY2(reason.startsWith(error), qPrintable(reason));
}

void TestTuningFile::fileOnDisk()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot.qx31tuning"));
    QString error;
    QVERIFY2(TuningFile::write(path, everything(), QString(), &error), qPrintable(error));
    const std::optional<TuningSettings> read = TuningFile::read(path, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(read->motors[1].gains->kp, 0.30769231f);

    // The reason names the file, then the line.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    // Motor 9 does not exist either, but the reason checked below is that the line comes after the
    // end line.
    file.write("[motor 9]\n");
    file.close();
    QVERIFY(!TuningFile::read(path, &error));
    QVERIFY2(error.startsWith(path + QStringLiteral(", line ")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("'[motor 9]' after the end line")), qPrintable(error));

    QVERIFY(file.open(QIODevice::WriteOnly));
    // One byte over the limit. The reason has to be the size, which shows that it is checked ahead
    // of the contents.
    file.write(QByteArray(TuningFile::MaximumBytes + 1, '#'));
    file.close();
    QVERIFY(!TuningFile::read(path, &error));
    QCOMPARE(error, path + QStringLiteral(": larger than 64 KiB: not a tuning file"));

    QVERIFY(!TuningFile::read(dir.filePath(QStringLiteral("none")), &error));
    // Only the path is compared, because the system's wording for a missing file differs between
    // platforms.
    QVERIFY(error.startsWith(dir.filePath(QStringLiteral("none: "))));

    // A save given up before its rename leaves the file there as it was and
    // nothing beside it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("format=1\n");
    file.close();
    // The last argument is asked before the new file replaces the old one, and returning false
    // gives the save up. The old content, a single format line, is easy to tell from what
    // everything() would have written.
    QVERIFY(!TuningFile::write(path, everything(), QString(), &error, [] { return false; }));
    QCOMPARE(error, path + QStringLiteral(": given up before it was saved"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("format=1\n"));
    file.close();
    // Hidden files are listed too, so that a temporary file whose name starts with a dot would be
    // noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("robot.qx31tuning")});
}

// A named pipe would hold a reader until a writer came: it is refused at once,
// and never written over.
void TestTuningFile::notARegularFile()
{
#ifdef Q_OS_WIN
    QSKIP("named pipes are POSIX here");
#else
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    // mkfifo returns 0 on success; if the pipe were missing, the checks below would not be testing
    // a pipe at all.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString error;
    // Opening a pipe for reading normally blocks until someone opens it for writing, so the kind
    // of file has to be checked first. Otherwise this call would hang the test run.
    QVERIFY(!TuningFile::read(pipe, &error));
    QCOMPARE(error, pipe + QStringLiteral(": not a regular file"));
    // Saving ends in a rename, which would replace the pipe with an ordinary file, so writing
    // needs the same check.
    QVERIFY(!TuningFile::write(pipe, everything(), QString(), &error));
    QCOMPARE(error, pipe + QStringLiteral(": not a regular file"));
    QVERIFY(!TuningFile::read(dir.path(), &error));
#endif
}

// The file reads and writes need no window, so a QCoreApplication is enough here.
QTEST_GUILESS_MAIN(TestTuningFile)
#include "tst_tuningfile.moc"

// The main window's recording against the board library's double: what is
// recorded, from where, the Record button and the status bar field, and the
// messages when a file cannot be written.
#include "actions.h"
#include "boardvalues.h"
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "qx31comdouble.h"
#include "recorder.h"
#include "recordingstatuswidget.h"
#include "recordreader.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <QScopeGuard>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using MainWindowProbe::registerBox;

namespace {

// One line per row, the way a test can compare them: all but rec_ms.
QStringList described(const QList<RecordRow> &rows)
{
    QStringList out;
    for (const RecordRow &row : rows) {
        // Meta rows name the tool, the address and the like; the tests look at those by index
        // instead.
        if (row.event == RecordRow::Event::Meta)
            continue;
        QByteArray line;
        RecordRow copy = row;
        // rec_ms depends on how fast the test runs and is set to 0, so that whole lines can be
        // compared.
        copy.recMs = 0;
        copy.appendTo(line);
        out.append(QString::fromUtf8(line.chopped(1)));
    }
    return out;
}

} // namespace

// Each test gets a new window on the library's double. Qx31ComDouble::receive... plays the board
// and leaves reports waiting, sendPostedEvents(window) has the window take them, and RecordReader
// reads the file once the recording has ended.
class TestRecordingMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordsEveryEventAsItPasses();
    void recordButtonAsksForTheFile();
    void unwritableFileTold_data();
    void unwritableFileTold();
    void closingWhileTheFileStalls();
    void fullDiskStopsWithMessage();

private:
    QAction *recordAction() const;
    RecordingStatusWidget *statusField() const;
    QMessageBox *messageBox() const;

    // Shared by the tests, so each one uses file names of its own.
    QTemporaryDir dir;
    // Made by init() and deleted by cleanup() around each test. A test that deletes it earlier has
    // to set it to null.
    MainWindow *window = nullptr;
};

void TestRecordingMainWindow::initTestCase()
{
    MainWindowProbe::useTestSettings();
    QVERIFY(dir.isValid());
}

void TestRecordingMainWindow::init()
{
    window = MainWindowProbe::createOnDouble(true);
    QVERIFY(window);
}

void TestRecordingMainWindow::cleanup()
{
    delete window;
    window = nullptr;
}

QAction *TestRecordingMainWindow::recordAction() const
{
    auto *toolBar = window->findChild<QToolBar *>(QStringLiteral("recordingToolBar"));
    // value(0) gives null for a tool bar without actions, where at(0) would assert.
    return toolBar ? toolBar->actions().value(0) : nullptr;
}

RecordingStatusWidget *TestRecordingMainWindow::statusField() const
{
    return window->statusBar()->findChild<RecordingStatusWidget *>();
}

QMessageBox *TestRecordingMainWindow::messageBox() const
{
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        // A closed box may still be a child of the window, so only a visible one counts. Null
        // means none is open, which lets QTRY_VERIFY poll this.
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

void TestRecordingMainWindow::recordsEveryEventAsItPasses()
{
    const QString path = dir.filePath(QStringLiteral("events.csv"));
    QVERIFY(window->startRecording(path));
    QVERIFY(recordAction()->isChecked());
    QVERIFY(statusField()->isVisible());
    QVERIFY2(statusField()->text().contains(QLatin1String("events.csv")),
        qPrintable(statusField()->text()));

    // Motor 1's window is closed: its samples are recorded all the same.
    Actions::instance().messageAActions[1]->trigger();
    QVERIFY(MainWindowProbe::motorWindow(*window, 1)->isHidden());
    Qx31ComDouble::receiveFirmware("QX44 \"rec\", \x01");
    Qx31ComDouble::receiveComCtrl(3);
    Qx31ComDouble::receiveMCtrl(2, 2);
    Qx31ComDouble::receiveMessageA(1, {100, 1.5f, -0.0f, 0.1f, -30, 1234});
    Qx31ComDouble::receiveMessageA(0, {101, 600.0f, 599.99994f, 1e-45f, 1000, -7});
    // The five reports are taken here, before the clicks below, which is why the expected rows
    // list them ahead of the two commands.
    QCoreApplication::sendPostedEvents(window);
    registerBox(*window, 3, QStringLiteral("On"))->click();
    registerBox(*window, 1, QStringLiteral("External controller"))->click();

    // Five meta rows and the seven events. The count is shown with some delay, hence the wait; the
    // space in front keeps 112 from matching.
    QTRY_VERIFY(statusField()->text().contains(QLatin1String(" 12 rows")));
    window->stopRecording();
    QVERIFY(!recordAction()->isChecked());
    QVERIFY(!statusField()->isVisible());

    QString error;
    const QList<RecordRow> rows = RecordReader::readAll(path, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.at(1).name, QStringLiteral("tool"));
    QVERIFY(rows.at(1).text.startsWith(QLatin1String("qx31view 1.0.3")));
    QCOMPARE(rows.at(2).text, QStringLiteral("127.0.0.1"));
    QCOMPARE(described(rows),
        (QStringList {
            "firmware,0,,,,,,,,,,,,,\"QX44 \"\"rec\"\", \\x01\"",
            "state,0,,,,,,,,COMCTRL,3,,,,",
            "state,0,,2,,,,,,MCTRL,2,,,,",
            "A,0,100,1,1.5,-0,0.1,-30,1234,,,,,,",
            "A,0,101,0,600,599.99994,1e-45,1000,-7,,,,,,",
            "command,0,,3,,,,,,MMONITOR,1,,,,",
            "command,0,,1,,,,,,MCTRL,2,,,,",
        }));

    // The next recording names the firmware text the board sent.
    QVERIFY(window->startRecording(dir.filePath(QStringLiteral("next.csv"))));
    window->stopRecording();
    const QList<RecordRow> next
        = RecordReader::readAll(dir.filePath(QStringLiteral("next.csv")), &error);
    // The fourth row is still a meta row, with the firmware text known from before. In the first
    // recording no text had arrived when it began.
    QCOMPARE(next.at(3).name, QStringLiteral("firmware"));
    QCOMPARE(next.at(3).text, QStringLiteral("QX44 \"rec\", \x01"));
    // And opens with every report the board has made.
    QCOMPARE(described(next),
        (QStringList {
            "firmware,0,,,,,,,,,,,,,\"QX44 \"\"rec\"\", \\x01\"",
            "state,0,,,,,,,,COMCTRL,3,,,,",
            "state,0,,2,,,,,,MCTRL,2,,,,",
        }));
    // The reports came before this recording began, so they stand at its very start, time 0. The
    // two commands clicked earlier are not repeated, as they are not reports.
    for (const RecordRow &row : next)
        QCOMPARE(row.recMs, 0);
}

void TestRecordingMainWindow::recordButtonAsksForTheFile()
{
    const QString path = dir.filePath(QStringLiteral("button.csv"));
    bool dialogSeen = false;
    // Set up before the trigger, which does not return until the dialog is closed. The timer fires
    // in the dialog's own event loop.
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        dialog->selectFile(path);
        // accept() is protected in QFileDialog, so it is called by name as a slot.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QCOMPARE(recordAction()->text(), QStringLiteral("Record"));
    recordAction()->trigger();
    // Without this a missing dialog would show up only as a recording that did not start.
    QVERIFY(dialogSeen);
    auto *recorder = window->findChild<Recorder *>();
    QVERIFY(recorder->isRecording());
    QCOMPARE(recorder->path(), path);
    QVERIFY(recordAction()->isChecked());
    QCOMPARE(recordAction()->text(), QStringLiteral("Stop recording"));
    // A red dot says so too.
    const QImage mark = recordAction()->icon().pixmap(16, 16).toImage();
    QCOMPARE(mark.pixelColor(8, 8), QColor(0xd0, 0x1f, 0x1f));

    recordAction()->trigger();
    QVERIFY(!recorder->isRecording());
    QVERIFY(!recordAction()->isChecked());
    QCOMPARE(recordAction()->text(), QStringLiteral("Record"));
    // The middle of the icon is transparent again, so the dot is gone and not just another colour.
    QCOMPARE(recordAction()->icon().pixmap(16, 16).toImage().pixelColor(8, 8).alpha(), 0);
    // No report has come from the board, so the file holds the five meta rows alone.
    QCOMPARE(window->statusBar()->currentMessage(),
        QStringLiteral("Saved 5 rows to %1").arg(QDir::toNativeSeparators(path)));

    // Cancelled: nothing recorded, the button stays up.
    QTimer::singleShot(0, this, [] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    recordAction()->trigger();
    QVERIFY(!recorder->isRecording());
    QVERIFY(!recordAction()->isChecked());
}

void TestRecordingMainWindow::unwritableFileTold_data()
{
    // Qt Test calls this before init(), so window is still null here; only the folder may be used.
    QTest::addColumn<QString>("path");
    QTest::newRow("missing folder") << dir.filePath(QStringLiteral("missing/folder/x.csv"));
#ifdef Q_OS_UNIX
    // Refused at once instead of waiting for a reader.
    const QString pipe = dir.filePath(QStringLiteral("unread"));
    ::unlink(QFile::encodeName(pipe).constData());
    // Opening a pipe for writing waits for a reader unless the open is non-blocking, in which case
    // it fails at once. An old pipe of that name is removed first, because mkfifo refuses a name
    // in use.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QTest::newRow("pipe no program reads") << pipe;
#endif
}

void TestRecordingMainWindow::unwritableFileTold()
{
    QFETCH(QString, path);
    QVERIFY(!window->startRecording(path));
    QVERIFY(!recordAction()->isChecked());
    QVERIFY(!statusField()->isVisible());
    // The box may open after startRecording() has returned, hence the wait.
    QTRY_VERIFY(messageBox());
    QVERIFY2(messageBox()->text().startsWith(QLatin1String("Cannot record to ")),
        qPrintable(messageBox()->text()));
    // The box waits without stopping the tool.
    Qx31ComDouble::receiveMessageA(0, {1, 2, 3, 4, 5, 6});
    QCoreApplication::sendPostedEvents(window);
    // Nothing is left waiting, so the window took the sample while the box was open.
    QCOMPARE(Qx31ComDouble::queued(3, 0), 0);
}

void TestRecordingMainWindow::fullDiskStopsWithMessage()
{
#ifndef Q_OS_UNIX
    QSKIP("a file size limit stands in for a full disk on Unix only");
#else
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    QVERIFY(window->startRecording(path));
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
    // "File too large", so this has to come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit goes down. The hard limit stays as saved, so the process may raise the
    // soft one again.
    small.rlim_cur = 4000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // A row here is under 30 bytes, so about 150 of them reach the 4000 bytes; 200 is the bound in
    // case no message comes.
    for (unsigned i = 0; i < 200 && !messageBox(); ++i) {
        Qx31ComDouble::receiveMessageA(2, {i, 1, 2, 3, 4, 5});
        QCoreApplication::sendPostedEvents(window);
        QTest::qWait(5);
    }
    QTRY_VERIFY(messageBox());
    // The limit holds for every file the process writes, so it is put back before the checks
    // below, which leave the method when they fail.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY2(messageBox()->text().contains(QLatin1String("stopped: File too large")),
        qPrintable(messageBox()->text()));
    QVERIFY(!recordAction()->isChecked());
    QVERIFY(!statusField()->isVisible());
    QString error;
    // What was written before the limit stays readable. An empty error means the file ends with a
    // whole row, since a cut one would be reported as short.
    QVERIFY(RecordReader::readAll(path, &error).size() > 10);
    QVERIFY2(error.isEmpty(), qPrintable(error));
#endif
}

// A file that takes nothing (a pipe whose reader never reads, a hung network
// share) costs the recording, never the window or the end of the process.
void TestRecordingMainWindow::closingWhileTheFileStalls()
{
#ifndef Q_OS_UNIX
    QSKIP("named pipes are made on Unix only");
#else
    const QString path = dir.filePath(QStringLiteral("stalled"));
    ::unlink(QFile::encodeName(path).constData());
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    auto closeReader = qScopeGuard([reader] { ::close(reader); });
    QVERIFY(window->startRecording(path));
    // More than the pipe holds.
    for (unsigned i = 0; i < 8000; ++i) {
        Qx31ComDouble::receiveMessageA(int(i % Board::motorCount), {i, 1, 2, 3, 4, 5});
        if (i % 500 == 0)
            QCoreApplication::sendPostedEvents(window);
    }
    QCoreApplication::sendPostedEvents(window);
    // Two hand-overs to the stalled writer later, the recording still runs.
    auto *flush = window->findChild<Recorder *>()->findChild<QTimer *>();
    QVERIFY(flush);
    QCOMPARE(flush->interval(), Recorder::flushIntervalMs);
    QSignalSpy handOvers(flush, &QTimer::timeout);
    QTRY_VERIFY(handOvers.size() >= 2);
    QVERIFY(recordAction()->isChecked());
    // Returns once the writer is given up; the test ends, so does the process.
    delete window;
    window = nullptr;
#endif
}

// The tests use widgets, so they need the QApplication this creates.
QTEST_MAIN(TestRecordingMainWindow)
#include "tst_recordingmainwindow.moc"

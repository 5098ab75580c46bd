/*
 * Checks the notice that names a silent board, first its wording alone and then its life in a real
 * main window on a board double. The wording rows compare whole strings. The window test replaces
 * the notice's clock with a local variable, so the waited time changes only where the test sets
 * it, and each refresh() then shows what the notice makes of that time. The same window is asked
 * twice: one wait ends with an answer, the other with a close.
 */
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"
#include "noanswernotice.h"
#include "qx31comdouble.h"

#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include <memory>

// A board that does not answer says so where the link's health stands, with
// the address asked and the time waited, until it answers or the link closes;
// the status text stays the one the tool always showed.
class TestNoAnswerNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void text_data();
    void text();
    void silentBoardNamedUntilItAnswers();
};

void TestNoAnswerNotice::initTestCase()
{
    MainWindowProbe::useTestSettings();
}

void TestNoAnswerNotice::text_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");

    const QString hint = QStringLiteral(" \u2013 right-click the connector: Address");
    QTest::newRow("address and seconds")
        << QStringLiteral("127.0.0.1") << qint64(5)
        << QStringLiteral("No answer from 127.0.0.1 for 5 s") + hint;
    // The address is cut to its first 24 characters and an ellipsis takes the place of the other
    // 16, so a stored text of any length cannot stretch the notice.
    QTest::newRow("long stored address cut")
        << QString(40, QLatin1Char('9')) << qint64(12)
        << QStringLiteral("No answer from %1\u2026 for 12 s").arg(QString(24, QLatin1Char('9')))
            + hint;
    // QStringLiteral takes its length from the array, so the embedded zero stays in the string:
    // line feed and zero become one ? each, and the x behind them survives.
    QTest::newRow("control characters shown as ?")
        << QStringLiteral("127.0.0.1\n\0x") << qint64(3)
        << QStringLiteral("No answer from 127.0.0.1??x for 3 s") + hint;
}

void TestNoAnswerNotice::text()
{
    QFETCH(QString, address);
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(NoAnswerNotice::noAnswerText(address, seconds), expected);
}

void TestNoAnswerNotice::silentBoardNamedUntilItAnswers()
{
    std::unique_ptr<MainWindow> window(MainWindowProbe::createOnDouble(true));
    QVERIFY(window);
    auto *notice = window->findChild<NoAnswerNotice *>();
    QVERIFY(notice);
    qint64 clock = 0;
    notice->setClock([&clock] { return clock; });
    QSettings().setValue(QStringLiteral("qx31Address"), QStringLiteral("127.0.0.7"));
    window->establishConnection();
    const QString notConnected = QStringLiteral("QX31View is not connected to QX31 I/O Board.");

    // One millisecond short of the limit is still silent; the limit itself already shows.
    clock = NoAnswerNotice::showAfterMs - 1;
    notice->refresh();
    QVERIFY(notice->isHidden());
    clock = NoAnswerNotice::showAfterMs;
    notice->refresh();
    QVERIFY(notice->isVisible());
    QVERIFY(notice->text().startsWith(QStringLiteral("No answer from 127.0.0.7 for 2 s")));
    // Seconds are cut, not rounded: 7900 ms reads as 7 s.
    clock = 7900;
    notice->refresh();
    QVERIFY(notice->text().startsWith(QStringLiteral("No answer from 127.0.0.7 for 7 s")));
    QVERIFY(notice->toolTip().contains(QStringLiteral("Address: \u2026")));
    QCOMPARE(window->statusBar()->currentMessage(), notConnected);
    QVERIFY(window->statusBar()->isAncestorOf(notice));

    // An answer ends it for good.
    Qx31ComDouble::receiveFirmware("QX31 quiet");
    // Delivers what the answer has posted to the window, as no event loop runs here.
    QCoreApplication::sendPostedEvents(window.get());
    QVERIFY(notice->isHidden());
    clock = 60000;
    notice->refresh();
    QVERIFY(notice->isHidden());

    // Asked again, then closed by the user: nothing awaited, nothing said.
    window->establishConnection();
    clock += NoAnswerNotice::showAfterMs;
    notice->refresh();
    QVERIFY(notice->isVisible());
    window->closeConnection();
    QVERIFY(notice->isHidden());
    clock += 10000;
    notice->refresh();
    QVERIFY(notice->isHidden());
    QCOMPARE(window->statusBar()->currentMessage(), notConnected);
}

QTEST_MAIN(TestNoAnswerNotice)
#include "tst_noanswernotice.moc"

/*
 * Feeds a COMCTRLWidget with clicks, reported states and board types, and checks which of its
 * three boxes is marked and what it sends. A click emits stateChanged, whereas a reported state or
 * board type only alters the display. init() gives each test a new, shown widget with a spy on
 * that signal, and cleanup() deletes both, so counts start at zero. The states in use are 0 for
 * disabled, 1 for serial line or USB and 3 for Telnet.
 */
#include "comctrlwidget.h"

#include "boardvalues.h"

#include "clickbox.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

class TestCOMCTRLWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithSerialLine();
    void userClick_data();
    void userClick();
    void boardTypeSwitchesTexts();
    void reportedState_data();
    void reportedState();
    void clickAfterHiddenTelnetReported();
    void clickAfterReportedStateEmitsOnce();

private:
    // Looks a box up by its object name, which the widget has to keep stable. An unknown name
    // gives null.
    QCheckBox *box(const char *name) const { return widget->findChild<QCheckBox *>(name); }

    COMCTRLWidget *widget = nullptr;
    QSignalSpy *spy = nullptr;
};

void TestCOMCTRLWidget::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestCOMCTRLWidget::init()
{
    widget = new COMCTRLWidget(nullptr);
    spy = new QSignalSpy(widget, &COMCTRLWidget::stateChanged);
    // isVisible() is true only once the window itself is shown, so the visibility checks depend on
    // this.
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
}

void TestCOMCTRLWidget::cleanup()
{
    // The pointers are left dangling on purpose of nothing else: init() assigns both again before
    // the next test reads them.
    delete spy;
    delete widget;
}

void TestCOMCTRLWidget::startsWithSerialLine()
{
    QCOMPARE(
        widget->findChild<QGroupBox *>()->title(), QStringLiteral("Speed Set-point reception"));
    QCOMPARE(box("serialBox")->text(), QStringLiteral("via Serial line"));
    QCOMPARE(box("telnetBox")->text(), QStringLiteral("via Telnet"));
    QCOMPARE(box("disabledBox")->text(), QStringLiteral("Disabled"));
    QVERIFY(box("serialBox")->isChecked());
    QVERIFY(!box("telnetBox")->isChecked());
    QVERIFY(!box("disabledBox")->isChecked());
    QVERIFY(box("telnetBox")->isVisible());

    // Top to bottom: serial line, Telnet, disabled.
    QVERIFY(box("serialBox")->y() < box("telnetBox")->y());
    QVERIFY(box("telnetBox")->y() < box("disabledBox")->y());

    // Gives queued events a chance to run, so that a delayed emission after start-up would be
    // counted too.
    QCoreApplication::processEvents();
    QCOMPARE(spy->count(), 0);
}

void TestCOMCTRLWidget::userClick_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<uint>("state");

    // Type 9 is the QX31 and type 12 the QX44.
    QTest::newRow("QX31 Telnet") << 9 << "telnetBox" << 3u;
    QTest::newRow("QX31 disabled") << 9 << "disabledBox" << 0u;
    QTest::newRow("QX31 serial, already checked") << 9 << "serialBox" << 1u;
    QTest::newRow("QX44 disabled") << 12 << "disabledBox" << 0u;
    // USB has no box or state of its own: the QX44 reuses the serial box, with another text, and
    // state 1.
    QTest::newRow("QX44 USB, already checked") << 12 << "serialBox" << 1u;
}

void TestCOMCTRLWidget::userClick()
{
    QFETCH(int, type);
    QFETCH(QString, boxName);
    QFETCH(uint, state);

    widget->on_qxboardConnected(type);
    QCheckBox *clicked = box(qPrintable(boxName));
    clickBox(clicked);

    QVERIFY(clicked->isChecked());
    // A count of exactly 1 also shows that the board report above sent nothing and that unchecking
    // the former box did not add a second signal.
    QCOMPARE(spy->count(), 1);
    QCOMPARE(spy->at(0).at(0).value<uint>(), state);

    // Clicking the checked box keeps it checked and sends its state again.
    clickBox(clicked);
    QVERIFY(clicked->isChecked());
    QCOMPARE(spy->count(), 2);
    QCOMPARE(spy->at(1).at(0).value<uint>(), state);
}

void TestCOMCTRLWidget::boardTypeSwitchesTexts()
{
    widget->on_qxboardConnected(Board::QX44);
    QCOMPARE(box("serialBox")->text(), QStringLiteral("via USB"));
    QVERIFY(box("telnetBox")->isHidden());
    QCOMPARE(box("disabledBox")->text(), QStringLiteral("Disabled"));

    widget->on_qxboardConnected(Board::QX31);
    QCOMPARE(box("serialBox")->text(), QStringLiteral("via Serial line"));
    QVERIFY(box("telnetBox")->isVisible());
    QCOMPARE(box("telnetBox")->text(), QStringLiteral("via Telnet"));

    // Going to the QX44 first makes the next step meaningful: type 0 has to bring the serial and
    // Telnet texts back.
    widget->on_qxboardConnected(Board::QX44);
    widget->on_qxboardConnected(0);
    QCOMPARE(box("serialBox")->text(), QStringLiteral("via Serial line"));
    QVERIFY(box("telnetBox")->isVisible());
    QCOMPARE(spy->count(), 0);
}

void TestCOMCTRLWidget::reportedState_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("before");
    QTest::addColumn<uint>("state");
    QTest::addColumn<QString>("checked");

    QTest::newRow("0 disables") << 9 << 1u << 0u << "disabledBox";
    QTest::newRow("1 serial line") << 9 << 0u << 1u << "serialBox";
    QTest::newRow("3 Telnet") << 9 << 0u << 3u << "telnetBox";
    // States 2 and 4 belong to no box and are ignored. Starting once from 0 and once from 3 shows
    // that the old mark stays, rather than a fixed one being set.
    QTest::newRow("2 leaves disabled") << 9 << 0u << 2u << "disabledBox";
    QTest::newRow("2 leaves Telnet") << 9 << 3u << 2u << "telnetBox";
    QTest::newRow("4 leaves disabled") << 9 << 0u << 4u << "disabledBox";
    QTest::newRow("1 USB on QX44") << 12 << 0u << 1u << "serialBox";
    QTest::newRow("3 on QX44 checks the hidden box") << 12 << 1u << 3u << "telnetBox";
}

// A reported state is shown and never sent back.
void TestCOMCTRLWidget::reportedState()
{
    QFETCH(int, type);
    QFETCH(uint, before);
    QFETCH(uint, state);
    QFETCH(QString, checked);

    widget->on_qxboardConnected(type);
    // Puts the widget in a known starting state, which the rows with ignored states must still
    // show afterwards.
    widget->setComCtrlState(before);
    widget->setComCtrlState(state);

    // Checks all three boxes, so that a second mark left over from the earlier state is noticed.
    for (const char *name : {"serialBox", "telnetBox", "disabledBox"})
        QCOMPARE(box(name)->isChecked(), checked == QLatin1String(name));
    QCOMPARE(spy->count(), 0);
}

void TestCOMCTRLWidget::clickAfterHiddenTelnetReported()
{
    widget->on_qxboardConnected(Board::QX44);
    widget->setComCtrlState(3);
    // State 3 marks the Telnet box even though the QX44 hides it, so neither visible box is
    // marked.
    QVERIFY(!box("serialBox")->isChecked());
    QVERIFY(!box("disabledBox")->isChecked());

    clickBox(box("serialBox"));
    QVERIFY(box("serialBox")->isChecked());
    // The hidden box has to lose its mark as well, or two boxes would be marked once a QX31 is
    // connected.
    QVERIFY(!box("telnetBox")->isChecked());
    QCOMPARE(spy->count(), 1);
    QCOMPARE(spy->at(0).at(0).value<uint>(), 1u);
}

void TestCOMCTRLWidget::clickAfterReportedStateEmitsOnce()
{
    widget->setComCtrlState(0);
    // The report has already marked this box, so the click changes no mark. It must still send
    // state 0, and only once.
    clickBox(box("disabledBox"));
    QCOMPARE(spy->count(), 1);
    QCOMPARE(spy->at(0).at(0).value<uint>(), 0u);
}

QTEST_MAIN(TestCOMCTRLWidget)
#include "tst_comctrlwidget.moc"

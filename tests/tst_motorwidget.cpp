/*
 * Drives a MotorWidget built with motor number 2 through simulated mouse and key input and through
 * its setters, then checks its boxes, picture and signals. Before each test function, and each
 * data row, init() builds a fresh widget and connects its signals to lambdas that append them as
 * text to one list. A single comparison of that list covers which signals came, with what
 * arguments and in what order. Tests that must first bring the widget into a certain state clear
 * the list afterwards, so that only the step under test is compared.
 */
#include "motorwidget.h"

#include "clickbox.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

namespace {

// Replaces the spin box's text by typing, as the user does.
void typeInto(QDoubleSpinBox *spinBox, double value)
{
    // Selects the whole text first, so that the typed characters replace "Default" or an old
    // number instead of being inserted into it.
    QTest::keyClick(spinBox, Qt::Key_A, Qt::ControlModifier);
    // The box's own locale and decimals give text that it accepts: with three decimals, 0.125 is
    // typed as "0.125", or as "0,125" where the comma is the decimal sign.
    QTest::keyClicks(spinBox, spinBox->locale().toString(value, 'f', spinBox->decimals()));
}

} // namespace

class TestMotorWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsWithDefaults();
    void modeClick_data();
    void modeClick();
    void setPI_data();
    void setPI();
    void defaultIsOneStepBelowZero();
    void userMonitoring();
    void reportedMonitorState_data();
    void reportedMonitorState();
    void reportedControlState_data();
    void reportedControlState();

private:
    // The name must equal the child's objectName and T must fit its class. findChild() gives
    // nullptr otherwise, and the callers rely on a hit.
    template <typename T> T *child(const char *name) const { return widget->findChild<T *>(name); }
    // Converted to QImage because images can be compared pixel by pixel with ==, which pixmaps do
    // not offer.
    QImage picture() const { return child<QLabel>("controllerVis")->pixmap().toImage(); }
    static QImage resource(const QString &name)
    {
        // Loaded by way of QPixmap so that it passes through the same conversion as picture();
        // images with different pixel formats can compare unequal even when they look the same.
        return QPixmap(QStringLiteral(":/images/%1.png").arg(name)).toImage();
    }

    // Owned by the test: init() creates it without a parent and cleanup() deletes it.
    MotorWidget *widget = nullptr;
    QStringList emitted;
};

void TestMotorWidget::initTestCase()
{
    // Runs before the first init(), so QStandardPaths already points to separate test directories
    // when a widget is built.
    QStandardPaths::setTestModeEnabled(true);
}

void TestMotorWidget::init()
{
    widget = new MotorWidget(nullptr, 2);
    // The list outlives the widgets, so entries from the previous test must go. Signals sent
    // inside the constructor are not recorded, as the connections follow it.
    emitted.clear();
    // One list for every signal, so that the order across them shows.
    connect(widget, qOverload<uint, uint>(&MotorWidget::motorControlStateChanged), this,
        [this](uint motor, uint state) {
            emitted << QStringLiteral("control(%1, %2)").arg(motor).arg(state);
        });
    // Two signals share this name, so qOverload has to pick one. The argument count tells them
    // apart in the list: state 3 reads "control(2, 3)" from one and "control(3)" from the other.
    connect(widget, qOverload<uint>(&MotorWidget::motorControlStateChanged), this,
        [this](uint state) { emitted << QStringLiteral("control(%1)").arg(state); });
    connect(widget, &MotorWidget::motorMonitorStateChanged, this, [this](uint motor, uint state) {
        emitted << QStringLiteral("monitor(%1, %2)").arg(motor).arg(state);
    });
    connect(
        widget, &MotorWidget::setPIParam, this, [this](uint motor, float kp, float ki, float kd) {
            // No test compares this text, since setPI() reads its arguments from a spy. The entry
            // makes a stray PI signal break the lists that other tests expect.
            emitted << QStringLiteral("pi(%1, %2, %3, %4)").arg(motor).arg(kp).arg(ki).arg(kd);
        });
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
}

void TestMotorWidget::cleanup()
{
    delete widget;
}

void TestMotorWidget::startsWithDefaults()
{
    QCOMPARE(child<QCheckBox>("monitorBox")->text(), QStringLiteral("On"));
    QCOMPARE(child<QCheckBox>("internalBox")->text(), QStringLiteral("Internal PI controller"));
    QCOMPARE(child<QCheckBox>("externalBox")->text(), QStringLiteral("External controller"));
    QCOMPARE(child<QCheckBox>("proportionalBox")->text(),
        QStringLiteral("Speed set-point \u221D Control value"));
    QCOMPARE(child<QPushButton>("setPIButton")->text(), QStringLiteral("Set"));

    QStringList titles;
    for (const QGroupBox *group : widget->findChildren<QGroupBox *>())
        titles << group->title();
    // findChildren() follows the object tree, so sorting keeps the check independent of the order
    // in which the groups were created.
    titles.sort();
    QCOMPARE(titles, QStringList({"Motor Control", "Motor Monitoring", "PI parameters"}));

    QVERIFY(!child<QCheckBox>("monitorBox")->isChecked());
    QVERIFY(child<QCheckBox>("internalBox")->isChecked());
    QVERIFY(!child<QCheckBox>("externalBox")->isChecked());
    QVERIFY(!child<QCheckBox>("proportionalBox")->isChecked());
    QCOMPARE(child<QDoubleSpinBox>("kpSpinBox")->text(), QStringLiteral("Default"));
    QCOMPARE(child<QDoubleSpinBox>("kiSpinBox")->text(), QStringLiteral("Default"));
    QCOMPARE(picture(), resource("controller_int"));

    // Lets queued events run first, so that a signal sent late during start-up is caught too.
    QCoreApplication::processEvents();
    QVERIFY(emitted.isEmpty());
}

void TestMotorWidget::modeClick_data()
{
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<uint>("state");
    QTest::addColumn<QString>("pictureName");

    QTest::newRow("external") << "externalBox" << 2u << "controller_ext";
    QTest::newRow("proportional") << "proportionalBox" << 3u << "controller_ssptou";
    // This box is checked from the start, so the row shows that a click sends the state even when
    // the mode does not change.
    QTest::newRow("internal, already checked") << "internalBox" << 1u << "controller_int";
}

void TestMotorWidget::modeClick()
{
    QFETCH(QString, boxName);
    QFETCH(uint, state);
    QFETCH(QString, pictureName);

    QCheckBox *box = child<QCheckBox>(qPrintable(boxName));
    // One click sends two signals, the one with the motor first. For "externalBox" that is
    // "control(2, 2)" and then "control(2)", where the last number is the state.
    const QStringList expected
        = {QStringLiteral("control(2, %1)").arg(state), QStringLiteral("control(%1)").arg(state)};

    clickBox(box);
    QVERIFY(box->isChecked());
    QCOMPARE(emitted, expected);
    QCOMPARE(picture(), resource(pictureName));

    // The checked box stays checked and sends its state again.
    emitted.clear();
    clickBox(box);
    QVERIFY(box->isChecked());
    QCOMPARE(emitted, expected);

    // Adding up the three flags shows that the boxes exclude each other, whichever one was
    // clicked.
    const int checkedBoxes = int(child<QCheckBox>("internalBox")->isChecked())
        + int(child<QCheckBox>("externalBox")->isChecked())
        + int(child<QCheckBox>("proportionalBox")->isChecked());
    QCOMPARE(checkedBoxes, 1);
}

void TestMotorWidget::setPI_data()
{
    QTest::addColumn<double>("kpTyped"); // NaN: left at "Default"
    QTest::addColumn<double>("kiTyped");
    QTest::addColumn<float>("kp");
    QTest::addColumn<float>("ki");

    const double keep = qQNaN();
    // A box left at "Default" sends its value one step below zero, which is -0.01 for kp but
    // -0.001 for ki.
    QTest::newRow("both default") << keep << keep << -0.01f << -0.001f;
    QTest::newRow("kp 1.5, ki default") << 1.5 << keep << 1.5f << -0.001f;
    QTest::newRow("kp default, ki 0.125") << keep << 0.125 << -0.01f << 0.125f;
    QTest::newRow("both zero") << 0.0 << 0.0 << 0.0f << 0.0f;
    QTest::newRow("both at maximum") << 10.0 << 10.0 << 10.0f << 10.0f;
}

void TestMotorWidget::setPI()
{
    QFETCH(double, kpTyped);
    QFETCH(double, kiTyped);
    QFETCH(float, kp);
    QFETCH(float, ki);

    // NaN never equals itself, so a comparison with == could not find the rows that leave the box
    // alone.
    if (!qIsNaN(kpTyped))
        typeInto(child<QDoubleSpinBox>("kpSpinBox"), kpTyped);
    if (!qIsNaN(kiTyped))
        typeInto(child<QDoubleSpinBox>("kiSpinBox"), kiTyped);

    QSignalSpy spy(widget, &MotorWidget::setPIParam);
    // No Enter key follows the typing, so the click alone has to pick up the typed value.
    QTest::mouseClick(child<QPushButton>("setPIButton"), Qt::LeftButton);

    QCOMPARE(spy.count(), 1);
    const QList<QVariant> args = spy.at(0);
    QCOMPARE(args.at(0).value<uint>(), 2u);
    // value<float>() would also convert a double without complaint, so the parameter type gets its
    // own check.
    QCOMPARE(args.at(1).typeId(), QMetaType::Float);
    QCOMPARE(args.at(1).value<float>(), kp);
    QCOMPARE(args.at(2).value<float>(), ki);
    QCOMPARE(args.at(3).value<float>(), 0.0f);
}

// Zero is a gain the user can send; only the step below it means "Default".
void TestMotorWidget::defaultIsOneStepBelowZero()
{
    for (const char *name : {"kpSpinBox", "kiSpinBox"}) {
        QDoubleSpinBox *spinBox = child<QDoubleSpinBox>(name);
        spinBox->stepUp();
        QCOMPARE(spinBox->value(), 0.0);
        QVERIFY(spinBox->text() != QLatin1String("Default"));
        spinBox->stepDown();
        QCOMPARE(spinBox->text(), QStringLiteral("Default"));
        // Already at the bottom of the range, so another step must leave "Default" in place.
        spinBox->stepDown();
        QCOMPARE(spinBox->text(), QStringLiteral("Default"));
    }
}

void TestMotorWidget::userMonitoring()
{
    QCheckBox *box = child<QCheckBox>("monitorBox");
    clickBox(box);
    QVERIFY(box->isChecked());
    clickBox(box);
    QVERIFY(!box->isChecked());
    QCOMPARE(emitted, QStringList({"monitor(2, 1)", "monitor(2, 0)"}));
}

void TestMotorWidget::reportedMonitorState_data()
{
    QTest::addColumn<bool>("wasChecked");
    QTest::addColumn<uint>("state");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("1 on unchecked") << false << 1u << true << QStringList {"monitor(2, 1)"};
    QTest::newRow("1 on checked") << true << 1u << true << QStringList {};
    QTest::newRow("0 on checked") << true << 0u << false << QStringList {"monitor(2, 0)"};
    QTest::newRow("0 on unchecked") << false << 0u << false << QStringList {};
    // Only 0 and 1 change the box; another number leaves it as it was, checked or not.
    QTest::newRow("2 on checked") << true << 2u << true << QStringList {};
    QTest::newRow("2 on unchecked") << false << 2u << false << QStringList {};
}

// A report that changes the box is sent back once; any other report is silent.
void TestMotorWidget::reportedMonitorState()
{
    QFETCH(bool, wasChecked);
    QFETCH(uint, state);
    QFETCH(bool, checked);
    QFETCH(QStringList, expected);

    QCheckBox *box = child<QCheckBox>("monitorBox");
    if (wasChecked)
        clickBox(box);
    QCOMPARE(box->isChecked(), wasChecked);
    // The click that sets the starting state sends "monitor(2, 1)" itself, which must not count as
    // an answer to the report.
    emitted.clear();

    widget->setMonitorState(state);
    QCOMPARE(box->isChecked(), checked);
    QCOMPARE(emitted, expected);
}

void TestMotorWidget::reportedControlState_data()
{
    QTest::addColumn<uint>("state");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("pictureName");

    // Every row starts from "External controller".
    QTest::newRow("1 internal") << 1u << "internalBox"
                                << "controller_int";
    QTest::newRow("2 external") << 2u << "externalBox"
                                << "controller_ext";
    QTest::newRow("3 proportional") << 3u << "proportionalBox"
                                    << "controller_ssptou";
    // Numbers outside 1 to 3 select no box, yet the signal with one argument still passes them on,
    // here as "control(0)".
    QTest::newRow("0 leaves box and picture") << 0u << "externalBox"
                                              << "controller_ext";
    QTest::newRow("4 leaves box and picture") << 4u << "externalBox"
                                              << "controller_ext";
}

// A reported mode reaches the picture only, never the board.
void TestMotorWidget::reportedControlState()
{
    QFETCH(uint, state);
    QFETCH(QString, checked);
    QFETCH(QString, pictureName);

    widget->setControlState(2);
    emitted.clear();

    widget->setControlState(state);
    for (const char *name : {"internalBox", "externalBox", "proportionalBox"})
        QCOMPARE(child<QCheckBox>(name)->isChecked(), checked == QLatin1String(name));
    QCOMPARE(picture(), resource(pictureName));
    // Only the overload without a motor may fire. A "control(2, 1)" in the list would mean that
    // the report was treated like a click.
    QCOMPARE(emitted, QStringList {QStringLiteral("control(%1)").arg(state)});
}

// A class with Q_OBJECT that is defined in a .cpp file needs its moc output included after the
// class, which is what the last line does.
QTEST_MAIN(TestMotorWidget)
#include "tst_motorwidget.moc"

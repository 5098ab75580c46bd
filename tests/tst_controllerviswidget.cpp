/*
 * Checks which controller diagram a ControllerVisWidget shows and how it is drawn on light and
 * dark windows. The picture depends on two inputs that arrive separately, the controller state and
 * the board type, and the widget has to remember both so that their order does not matter.
 * comparePicture() compares what is shown with the image resource of a given name, where the
 * ending _qx44 marks the variant for that board.
 */
#include "controllerviswidget.h"

#include "boardvalues.h"
#include "pictureplate.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>
#include <QtTest>

class TestControllerVisWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pictures_data();
    void pictures();
    void startsWithInternalQX31();
    void stateAndBoard_data();
    void stateAndBoard();
    void boardSwitchFollowsStoredState();
    void unknownStateKeepsPictureAcrossBoardSwitch();
    void darkPaletteSetsPictureOnLightPlate();

private:
    static void comparePicture(const ControllerVisWidget &vis, const QString &name);
};

void TestControllerVisWidget::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void TestControllerVisWidget::comparePicture(const ControllerVisWidget &vis, const QString &name)
{
    // The name comes without path and file ending.
    const QPixmap expected(QStringLiteral(":/images/%1.png").arg(name));
    // A misspelt name has to fail here, since a missing resource gives a null pixmap and two null
    // images compare as equal.
    QVERIFY2(!expected.isNull(), qPrintable(name));
    QVERIFY2(vis.pixmap().toImage() == expected.toImage(), qPrintable(name));
}

void TestControllerVisWidget::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");

    // Three diagrams in two variants make six rows. Both variants of a diagram must have the same
    // size, so a board change does not alter the space it needs.
    for (const char *suffix : {"", "_qx44"}) {
        QTest::addRow("int%s", suffix)
            << QStringLiteral("controller_int%1").arg(suffix) << QSize(394, 150);
        QTest::addRow("ext%s", suffix)
            << QStringLiteral("controller_ext%1").arg(suffix) << QSize(341, 150);
        QTest::addRow("ssptou%s", suffix)
            << QStringLiteral("controller_ssptou%1").arg(suffix) << QSize(360, 149);
    }
}

// The diagrams sit on the dock's own background and keep their drawn size.
void TestControllerVisWidget::pictures()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);

    const QImage image(QStringLiteral(":/images/%1.png").arg(name));
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    // Opposite corners stand in for the whole background: one opaque corner would show as a box on
    // the dock.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(size.width() - 1, size.height() - 1).alpha(), 0);
}

void TestControllerVisWidget::startsWithInternalQX31()
{
    const ControllerVisWidget vis(nullptr);
    comparePicture(vis, QStringLiteral("controller_int"));
}

void TestControllerVisWidget::stateAndBoard_data()
{
    QTest::addColumn<uint>("state");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");

    // States 1, 2 and 3 select internal, external and proportional, and type 12 switches to the
    // variant for the QX44.
    QTest::newRow("internal QX31") << 1u << 9 << "controller_int";
    QTest::newRow("external QX31") << 2u << 9 << "controller_ext";
    QTest::newRow("proportional QX31") << 3u << 9 << "controller_ssptou";
    QTest::newRow("internal QX44") << 1u << 12 << "controller_int_qx44";
    QTest::newRow("external QX44") << 2u << 12 << "controller_ext_qx44";
    QTest::newRow("proportional QX44") << 3u << 12 << "controller_ssptou_qx44";
    // Types other than 12 fall back to the QX31 diagrams. 13 rules out a test for "12 or more",
    // and -12 one that ignores the sign.
    QTest::newRow("type 0 is a QX31") << 2u << 0 << "controller_ext";
    QTest::newRow("type 13 is a QX31") << 3u << 13 << "controller_ssptou";
    QTest::newRow("type -12 is a QX31") << 1u << -12 << "controller_int";
}

// Either order of board report and mode change ends on the same picture.
void TestControllerVisWidget::stateAndBoard()
{
    QFETCH(uint, state);
    QFETCH(int, type);
    QFETCH(QString, name);

    ControllerVisWidget boardFirst(nullptr);
    boardFirst.on_qxboardConnected(type);
    boardFirst.controllerStateChanged(state);
    comparePicture(boardFirst, name);

    ControllerVisWidget stateFirst(nullptr);
    // Starts on the QX44 so that the last call really changes the board in the QX31 rows and has
    // to redraw the stored state.
    stateFirst.on_qxboardConnected(Board::QX44);
    stateFirst.controllerStateChanged(state);
    stateFirst.on_qxboardConnected(type);
    comparePicture(stateFirst, name);
}

void TestControllerVisWidget::boardSwitchFollowsStoredState()
{
    ControllerVisWidget vis(nullptr);
    vis.controllerStateChanged(2);
    comparePicture(vis, QStringLiteral("controller_ext"));
    // No new state is sent here: the widget has to combine the remembered state 2 with the new
    // board.
    vis.on_qxboardConnected(Board::QX44);
    comparePicture(vis, QStringLiteral("controller_ext_qx44"));
    vis.on_qxboardConnected(Board::QX31);
    comparePicture(vis, QStringLiteral("controller_ext"));
}

// An unknown mode has no picture: the last one stays, even when the board model
// changes, until a known mode arrives.
void TestControllerVisWidget::unknownStateKeepsPictureAcrossBoardSwitch()
{
    ControllerVisWidget vis(nullptr);
    vis.controllerStateChanged(3);
    // State 0 must not erase the picture of state 3.
    vis.controllerStateChanged(0);
    comparePicture(vis, QStringLiteral("controller_ssptou"));
    vis.on_qxboardConnected(Board::QX44);
    // Without the ending _qx44, although that board is now connected: the last valid picture is
    // kept, not translated.
    comparePicture(vis, QStringLiteral("controller_ssptou"));
    vis.controllerStateChanged(4);
    comparePicture(vis, QStringLiteral("controller_ssptou"));
    vis.controllerStateChanged(1);
    // The board reported in between was remembered even though the picture did not change, so
    // state 1 gives the QX44 variant.
    comparePicture(vis, QStringLiteral("controller_int_qx44"));
}

// The diagrams' black lines and texts are drawn for a light window: under a
// dark palette the picture's transparent parts show a light plate, under a
// light one the window as before.
void TestControllerVisWidget::darkPaletteSetsPictureOnLightPlate()
{
    const QPalette light = QApplication::palette();
    ControllerVisWidget vis(nullptr);
    // With the widget at its size hint, the coordinates of the grabbed image and of the picture
    // are taken to match, which the pixel comparisons need.
    vis.resize(vis.sizeHint());
    const QImage picture = vis.pixmap().toImage();
    QCOMPARE(picture.pixelColor(2, 2).alpha(), 0); // a transparent corner
    // On a light window the transparent corner shows the plain window colour, so no plate is
    // drawn.
    QCOMPARE(vis.grab().toImage().pixelColor(2, 2).rgb(), light.color(QPalette::Window).rgb());

    QPalette dark(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32));
    vis.setPalette(dark);
    // Confirms that the two colours count as dark, otherwise the check for the plate would test
    // the wrong case.
    QVERIFY(isDarkPalette(vis.palette()));
    const QImage shown = vis.grab().toImage();
    const QColor plate = shown.pixelColor(2, 2);
    // The dark window has a lightness of 46, so a value above 200 must come from the plate.
    QVERIFY2(plate.lightness() > 200, qPrintable(plate.name()));
    // The picture itself is drawn over the plate, unchanged where opaque.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Partly transparent pixels, such as smoothed edges, blend with the plate and are left
            // out of the exact comparison.
            if (picture.pixelColor(x, y).alpha() == 255)
                QCOMPARE(shown.pixel(x, y), picture.pixel(x, y));
        }
    }
}

QTEST_MAIN(TestControllerVisWidget)
#include "tst_controllerviswidget.moc"

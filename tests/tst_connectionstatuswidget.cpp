/*
 * Opens the context menu of a ConnectionStatusWidget with simulated presses and checks its
 * picture, its entries, the signals it emits and the settings it stores. The menu and the address
 * dialog block their caller, so each test hands over a callback that runs while they are open and
 * has to close them. Entry 0 connects or disconnects, entry 1 edits the address and entry 3
 * toggles reconnecting, with a separator at 2. init() clears the settings, so each test starts
 * from the defaults.
 */
#include "addressinput.h"
#include "connectionstatuswidget.h"
#include "mainwindowprobe.h"
#include "popupmenu.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The key under which the widget keeps its address. As long as nothing is stored, the menu shows
// 127.0.0.1.
const QString addressKey = QStringLiteral("qx31Address");

// The separator is listed too, as an empty string, which menuTexts() relies on to check its place.
QStringList texts(const QMenu *menu)
{
    QStringList result;
    for (const QAction *action : menu->actions())
        result.append(action->text());
    return result;
}

// Chooses an entry as a user does, so that QMenu::exec returns it.
void choose(QMenu *menu, int entry)
{
    // The index counts separators, so the reconnect switch is entry 3 and not 2.
    menu->setActiveAction(menu->actions().at(entry));
    QTest::keyClick(menu, Qt::Key_Return);
}

} // namespace

class TestConnectionStatusWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void picture();
    void onlyRightButtonOpensMenu_data();
    void onlyRightButtonOpensMenu();
    void menuTexts_data();
    void menuTexts();
    void connectEntry_data();
    void connectEntry();
    void stateChangedWhileMenuOpen();
    void reconnectSwitchStored();
    void saveAddress_data();
    void saveAddress();
    void cancelAddress_data();
    void cancelAddress();

private:
    // Opens the menu with a right press; `handler` runs while it is shown.
    void runMenu(ConnectionStatusWidget &label, const std::function<void(QMenu *)> &handler);

    ConnectionStatusWidget *label = nullptr;
};

void TestConnectionStatusWidget::initTestCase()
{
    // Has to come before init(), which clears whatever settings a default QSettings refers to.
    MainWindowProbe::useTestSettings();
}

void TestConnectionStatusWidget::init()
{
    // Removes the address and the reconnect switch left by the previous test or row.
    // cancelAddress(), for one, needs the address key to be absent.
    QSettings().clear();
}

// The press returns only after the menu has closed, so the handler must choose an entry or close
// the menu. When this function returns, the signals caused by the choice have been emitted and can
// be counted. A failed check in here ends this function only, and the calling test goes on.
void TestConnectionStatusWidget::runMenu(
    ConnectionStatusWidget &widget, const std::function<void(QMenu *)> &handler)
{
    QVERIFY(withPopupMenu(
        this, [&widget] { QTest::mousePress(&widget, Qt::RightButton, {}, QPoint(5, 5)); },
        handler));
}

void TestConnectionStatusWidget::picture()
{
    ConnectionStatusWidget widget(nullptr);
    const QImage offline = QPixmap(QStringLiteral(":/images/offline.png")).toImage();
    const QImage online = QPixmap(QStringLiteral(":/images/online.png")).toImage();
    QCOMPARE(offline.size(), QSize(26, 11));
    QCOMPARE(online.size(), QSize(26, 11));
    // If both pictures were the same, the comparisons after connected() and disconnected() would
    // prove nothing.
    QVERIFY(offline != online);
    QVERIFY(offline.hasAlphaChannel());
    QCOMPARE(widget.pixmap().toImage(), offline);
    QVERIFY(widget.text().isEmpty());
    QVERIFY(widget.toolTip().isEmpty());
    widget.connected();
    QCOMPARE(widget.pixmap().toImage(), online);
    widget.disconnected();
    QCOMPARE(widget.pixmap().toImage(), offline);

    // The dark wire is drawn for a light window: under a dark palette the
    // picture's transparent parts show a light plate.
    widget.resize(widget.sizeHint());
    // Searches the top row for the first fully transparent pixel, where the background shows
    // through. An x of -1 means none was found.
    QPoint clear(-1, -1);
    for (int x = 0; x < offline.width() && clear.x() < 0; ++x) {
        if (offline.pixelColor(x, 0).alpha() == 0)
            clear = QPoint(x, 0);
    }
    QVERIFY(clear.x() >= 0);
    // The picture is centred vertically, so half of the spare height is added: a widget 15 high
    // and a picture 11 high give an offset of 2.
    const QPoint at = clear + QPoint(0, (widget.height() - offline.height()) / 2);
    QCOMPARE(widget.grab().toImage().pixelColor(at).rgb(),
        widget.palette().color(QPalette::Window).rgb());
    // The second colour is the window. Its lightness is (42 + 50) / 2 = 46, so a value above 200
    // cannot be the window showing through.
    widget.setPalette(QPalette(QColor(0x31, 0x36, 0x3b), QColor(0x2a, 0x2e, 0x32)));
    QVERIFY(widget.grab().toImage().pixelColor(at).lightness() > 200);
}

void TestConnectionStatusWidget::onlyRightButtonOpensMenu_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::newRow("left") << Qt::LeftButton;
    QTest::newRow("middle") << Qt::MiddleButton;
}

void TestConnectionStatusWidget::onlyRightButtonOpensMenu()
{
    QFETCH(Qt::MouseButton, button);
    ConnectionStatusWidget widget(nullptr);
    QSignalSpy establish(&widget, &ConnectionStatusWidget::establishConnection);
    QSignalSpy close(&widget, &ConnectionStatusWidget::closeConnection);
    bool menuSeen = false;
    // Queued before the press, since an open menu would block it. Should one appear, it is noted
    // and closed, and the test fails instead of hanging.
    QTimer::singleShot(0, this, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            menuSeen = true;
            popup->close();
        }
    });
    QTest::mousePress(&widget, button, {}, QPoint(5, 5));
    // Whatever the press queued runs before this marker.
    bool marked = false;
    QTimer::singleShot(0, this, [&marked] { marked = true; });
    // Runs the event loop until the marker is set, which also gives the callback above its turn
    // when the press opened nothing.
    QTRY_VERIFY(marked);
    QVERIFY(!menuSeen);
    QVERIFY(!QApplication::activePopupWidget());
    QCOMPARE(establish.size() + close.size(), 0);
}

void TestConnectionStatusWidget::menuTexts_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("expected");
    // A null string stands for "nothing stored", so the default address is expected.
    QTest::newRow("disconnected, default")
        << false << QString() << QStringList({"Connect", "Address: 127.0.0.1"});
    QTest::newRow("disconnected, stored")
        << false << QStringLiteral("127.0.0.9") << QStringList({"Connect", "Address: 127.0.0.9"});
    QTest::newRow("connected, default")
        << true << QString() << QStringList({"Disconnect", "Address: 127.0.0.1"});
    QTest::newRow("connected, stored")
        << true << QStringLiteral("127.0.0.9") << QStringList({"Disconnect", "Address: 127.0.0.9"});
}

void TestConnectionStatusWidget::menuTexts()
{
    QFETCH(bool, connected);
    QFETCH(QString, stored);
    QFETCH(QStringList, expected);
    if (!stored.isNull())
        QSettings().setValue(addressKey, stored);
    ConnectionStatusWidget widget(nullptr);
    if (connected)
        widget.connected();
    QSignalSpy establish(&widget, &ConnectionStatusWidget::establishConnection);
    QSignalSpy close(&widget, &ConnectionStatusWidget::closeConnection);
    runMenu(widget, [&](QMenu *menu) {
        // The reconnect switch follows the specified entries, after a separator.
        QCOMPARE(texts(menu), expected + QStringList({QString(), "Reconnect automatically"}));
        // Closing without a choice must have no effect, which the signal count below confirms.
        menu->close();
    });
    QCOMPARE(establish.size() + close.size(), 0);
}

void TestConnectionStatusWidget::connectEntry_data()
{
    QTest::addColumn<bool>("connected");
    QTest::newRow("connect") << false;
    QTest::newRow("disconnect") << true;
}

void TestConnectionStatusWidget::connectEntry()
{
    QFETCH(bool, connected);
    ConnectionStatusWidget widget(nullptr);
    if (connected)
        widget.connected();
    QSignalSpy establish(&widget, &ConnectionStatusWidget::establishConnection);
    QSignalSpy close(&widget, &ConnectionStatusWidget::closeConnection);
    // The same entry serves both directions, and the state of the widget decides which signal is
    // sent.
    runMenu(widget, [](QMenu *menu) { choose(menu, 0); });
    QCOMPARE(establish.size(), connected ? 0 : 1);
    QCOMPARE(close.size(), connected ? 1 : 0);
}

void TestConnectionStatusWidget::reconnectSwitchStored()
{
    ConnectionStatusWidget widget(nullptr);
    QSignalSpy establish(&widget, &ConnectionStatusWidget::establishConnection);
    QSignalSpy close(&widget, &ConnectionStatusWidget::closeConnection);
    // The first pass starts with nothing stored and switches on. The second finds the switch
    // checked, which shows that the stored value is read back, and switches it off.
    for (const bool expected : {true, false}) {
        runMenu(widget, [&](QMenu *menu) {
            QAction *reconnect = menu->actions().at(3);
            QVERIFY(reconnect->isCheckable());
            QCOMPARE(reconnect->isChecked(), !expected);
            choose(menu, 3);
        });
        QCOMPARE(QSettings().value(QStringLiteral("qx31Reconnect")).toBool(), expected);
    }
    // Switching it neither connects nor disconnects.
    QCOMPARE(establish.size() + close.size(), 0);
}

void TestConnectionStatusWidget::stateChangedWhileMenuOpen()
{
    ConnectionStatusWidget widget(nullptr);
    QSignalSpy establish(&widget, &ConnectionStatusWidget::establishConnection);
    QSignalSpy close(&widget, &ConnectionStatusWidget::closeConnection);
    runMenu(widget, [&](QMenu *menu) {
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Connect"));
        // The menu was opened with "Connect", but the state at the time of the choice counts: the
        // result is one close and no establish. Acting on the old state would ask for a second
        // connection.
        widget.connected(); // the board answers while the menu is open
        choose(menu, 0);
    });
    QCOMPARE(establish.size(), 0);
    QCOMPARE(close.size(), 1);
}

void TestConnectionStatusWidget::saveAddress_data()
{
    QTest::addColumn<bool>("connected");
    // A new address drops an existing connection and does not ask for a new one itself: connected
    // gives one close and no establish.
    QTest::newRow("while disconnected: connects") << false;
    QTest::newRow("while connected: disconnects") << true;
}

void TestConnectionStatusWidget::saveAddress()
{
    QFETCH(bool, connected);
    // Differs from the default, so the dialog's text shows whether the stored address was loaded.
    QSettings().setValue(addressKey, QStringLiteral("127.0.0.5"));
    ConnectionStatusWidget widget(nullptr);
    if (connected)
        widget.connected();
    QSignalSpy establish(&widget, &ConnectionStatusWidget::establishConnection);
    QSignalSpy close(&widget, &ConnectionStatusWidget::closeConnection);
    QString storedWhenSignalled;
    // Reads the setting at the moment of the signal. The address must be saved first, or a
    // receiver that connects at once would use 127.0.0.5.
    auto record = [&] { storedWhenSignalled = QSettings().value(addressKey).toString(); };
    // Both signals are recorded because each row expects just one of them.
    connect(&widget, &ConnectionStatusWidget::establishConnection, this, record);
    connect(&widget, &ConnectionStatusWidget::closeConnection, this, record);

    runMenu(widget, [&](QMenu *menu) {
        // Queued before the entry is chosen, because the dialog opens inside the same mouse press
        // and blocks it. The callback runs in the dialog's event loop.
        QTimer::singleShot(0, this, [] {
            auto *dialog = qobject_cast<AddressInput *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QVERIFY(dialog->windowTitle().isEmpty());
            auto *edit = dialog->findChild<QLineEdit *>();
            QCOMPARE(edit->text(), QStringLiteral("127.0.0.5"));
            edit->setText(QStringLiteral("127.0.0.6"));
            auto *box = dialog->findChild<QDialogButtonBox *>();
            QCOMPARE(box->standardButtons(), QDialogButtonBox::Save | QDialogButtonBox::Cancel);
            QCOMPARE(box->orientation(), Qt::Horizontal);
            // Besides saving, this click ends the dialog, without which runMenu() would not
            // return.
            box->button(QDialogButtonBox::Save)->click();
        });
        choose(menu, 1);
    });
    QCOMPARE(QSettings().value(addressKey).toString(), QStringLiteral("127.0.0.6"));
    QCOMPARE(storedWhenSignalled, QStringLiteral("127.0.0.6"));
    QCOMPARE(establish.size(), connected ? 0 : 1);
    QCOMPARE(close.size(), connected ? 1 : 0);
}

void TestConnectionStatusWidget::cancelAddress_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape key") << true;
}

void TestConnectionStatusWidget::cancelAddress()
{
    QFETCH(bool, escape);
    ConnectionStatusWidget widget(nullptr);
    QSignalSpy establish(&widget, &ConnectionStatusWidget::establishConnection);
    QSignalSpy close(&widget, &ConnectionStatusWidget::closeConnection);
    runMenu(widget, [&](QMenu *menu) {
        QTimer::singleShot(0, this, [escape] {
            auto *dialog = qobject_cast<AddressInput *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The text is changed before leaving, so that an edit stored by mistake would show up
            // in the settings.
            dialog->findChild<QLineEdit *>()->setText(QStringLiteral("127.0.0.8"));
            // Both ways of leaving the dialog have to discard the edit.
            if (escape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        });
        choose(menu, 1);
    });
    // Not even the default may be written: the key has to be missing, as init() left it.
    QVERIFY(!QSettings().contains(addressKey));
    QCOMPARE(establish.size() + close.size(), 0);
}

QTEST_MAIN(TestConnectionStatusWidget)
#include "tst_connectionstatuswidget.moc"

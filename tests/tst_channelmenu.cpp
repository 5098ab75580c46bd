/*
 * Builds a ChannelMenu over a View, for one channel or, with channel -1, for all channels, and
 * checks its entries, check marks, signals and colour dialog. The _data slots hold the tables, and
 * each row runs its test slot with a new View and menu. The menu takes its check marks from the
 * View when it is built, so scales, triggers and the channel count have to be set before the
 * constructor runs. Choosing an entry then works in the other direction: the View is changed and
 * the menu emits a signal for each channel concerned.
 */
#include "channelmenu.h"
#include "view.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QColorDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

using namespace morlan::qt::scope;

class TestChannelMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void structure_data();
    void structure();
    void checkMarks_data();
    void checkMarks();
    void choosing_data();
    void choosing();
    void colorDialog_data();
    void colorDialog();

private:
    static QString state(const View &view, const QString &signal);
};

// Lists the texts in menu order without going down into submenus. A separator would show up as an
// empty string. The pointer is used unchecked, so a null result of submenu() must not be passed on
// to here.
static QStringList texts(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions())
        list.append(action->text());
    return list;
}

// The match is exact and case-sensitive, and the first hit wins. A null result means that no entry
// has this text, for example after a label was reworded.
static QAction *find(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Null stands for two cases: there is no entry with this text, or the entry exists but opens no
// submenu.
static QMenu *submenu(const QMenu *menu, const QString &text)
{
    QAction *action = find(menu, text);
    return action ? action->menu<QMenu *>() : nullptr;
}

void TestChannelMenu::initTestCase()
{
    // In test mode QStandardPaths hands out separate writable locations, which keeps a run away
    // from the user's own files there. It has to be on before the first View is built.
    QStandardPaths::setTestModeEnabled(true);
}

void TestChannelMenu::structure_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("triggers");

    // The fixed trigger entries lead the list, and the channels that can be followed come after
    // them.
    const QStringList edges = {"Off", "Rising edge", "Falling edge"};
    // Channels are counted from 0 in code and from 1 in texts, so channel 1 is titled "Channel 2".
    // Its trigger list leaves out "Channel 2", because a single channel is not offered itself as a
    // source.
    QTest::newRow("channel 1 of 4")
        << 1 << 4 << "Channel 2"
        << QStringList {"Disable", "Time", "Amplification", "Trigger", "Set color"}
        << edges + QStringList {"Channel 1", "Channel 3", "Channel 4"};
    QTest::newRow("channel 0 of 2")
        << 0 << 2 << "Channel 1"
        << QStringList {"Disable", "Time", "Amplification", "Trigger", "Set color"}
        << edges + QStringList {"Channel 2"};
    // The menu for all channels gains "Enable", has no "Set color", and offers all four channels
    // as trigger source, since no single one can be ruled out.
    QTest::newRow("all channels of 4")
        << -1 << 4 << "All channels"
        << QStringList {"Enable", "Disable", "Time", "Amplification", "Trigger"}
        << edges + QStringList {"Channel 1", "Channel 2", "Channel 3", "Channel 4"};
}

void TestChannelMenu::structure()
{
    QFETCH(int, channel);
    QFETCH(int, count);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    QFETCH(QStringList, triggers);

    View view;
    // The trigger submenu lists the channels in use, so the count has to be known before the menu
    // is built.
    view.setChannelCount(count);
    ChannelMenu menu(channel, &view);
    QCOMPARE(menu.title(), title);
    // Only a single channel has a colour to show, so the icon must be null exactly when channel is
    // -1.
    QCOMPARE(menu.icon().isNull(), channel < 0);
    if (channel >= 0) {
        // Pixel (6, 6) lies in the middle of the 12 by 12 icon, clear of any outline at its edge.
        QCOMPARE(
            menu.icon().pixmap(12, 12).toImage().pixelColor(6, 6), view.channel(channel).color);
    }
    QCOMPARE(texts(&menu), items);
    for (const QAction *action : menu.actions()) {
        QVERIFY(action->shortcut().isEmpty());
        QVERIFY(!action->isSeparator());
    }

    // The steps run 1, 2, 5 through each decade, from 1 to 10000 ms, which gives 13 entries.
    QCOMPARE(texts(submenu(&menu, "Time")),
        QStringList({"1ms", "2ms", "5ms", "10ms", "20ms", "50ms", "100ms", "200ms", "500ms",
            "1000ms", "2000ms", "5000ms", "10000ms"}));
    // The same 1, 2, 5 pattern with 13 entries, starting a decade lower at 0.1.
    QCOMPARE(texts(submenu(&menu, "Amplification")),
        QStringList(
            {"0.1 / Div", "0.2 / Div", "0.5 / Div", "1 / Div", "2 / Div", "5 / Div", "10 / Div",
                "20 / Div", "50 / Div", "100 / Div", "200 / Div", "500 / Div", "1000 / Div"}));
    QCOMPARE(texts(submenu(&menu, "Trigger")), triggers);
    // Entries must be checkable even when none is checked, otherwise a mark could never appear on
    // them.
    for (const char *name : {"Time", "Amplification", "Trigger"}) {
        for (const QAction *action : submenu(&menu, name)->actions())
            QVERIFY(action->isCheckable());
    }
}

// Scales and triggers of channels 0 to 3 before the menu is built, and the
// items that show a check mark.
void TestChannelMenu::checkMarks_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<double>>("xscales");
    QTest::addColumn<QList<double>>("yscales");
    QTest::addColumn<QList<int>>("triggers");
    QTest::addColumn<QStringList>("checked");

    using D = QList<double>;
    using I = QList<int>;
    const D x100 = {100, 100, 100, 100};
    const D y1 = {1, 1, 1, 1};
    const int off = TriggerOff;
    const int rising = TriggerRisingEdge;
    const int falling = TriggerFallingEdge;
    // Trigger values from 0 up name the channel to follow, while the three named constants stand
    // for off and the two edges.
    const I allOff = {off, off, off, off};
    QTest::newRow("single channel at the defaults")
        << 1 << 4 << x100 << y1 << allOff << QStringList {"100ms", "1 / Div", "Off"};
    // 150 lies between the entries 100 and 200, and 0.3 between 0.2 and 0.5. The menu must not
    // round to a neighbour, so only the trigger is marked.
    QTest::newRow("single channel: scales off the list check nothing")
        << 1 << 4 << D {100, 150, 100, 100} << D {1, 0.3, 1, 1} << allOff << QStringList {"Off"};
    // Trigger value 0 means channel 0, whose entry reads "Channel 1". It must not be taken for "no
    // trigger".
    QTest::newRow("single channel: 100 / Div, following channel 0")
        << 1 << 4 << D {100, 10000, 100, 100} << D {1, 100, 1, 1} << I {off, 0, off, off}
        << QStringList {"10000ms", "100 / Div", "Channel 1"};
    QTest::newRow("single channel: 0.1 / Div, falling edge")
        << 1 << 4 << x100 << D {1, 0.1, 1, 1} << I {off, falling, off, off}
        << QStringList {"100ms", "0.1 / Div", "Falling edge"};
    // Scales get a mark when the channels agree. Triggers get none here, although all four are set
    // to the rising edge.
    QTest::newRow("all channels agree; no trigger is checked")
        << -1 << 4 << D {500, 500, 500, 500} << D {2, 2, 2, 2} << I {rising, rising, rising, rising}
        << QStringList {"500ms", "2 / Div"};
    // One deviating channel is enough to drop a mark: channel 3 with 200 for the time, channel 0
    // with 5 for the amplification.
    QTest::newRow("all channels: one differs")
        << -1 << 4 << D {100, 100, 100, 200} << D {5, 1, 1, 1} << allOff << QStringList {};
    // With a count of 2 only channels 0 and 1 are compared. The 200 and 5 given to channels 2 and
    // 3 would otherwise clear both marks.
    QTest::newRow("all channels: channels out of use do not count")
        << -1 << 2 << D {100, 100, 200, 200} << D {1, 1, 5, 5} << allOff
        << QStringList {"100ms", "1 / Div"};
}

void TestChannelMenu::checkMarks()
{
    QFETCH(int, channel);
    QFETCH(int, count);
    QFETCH(QList<double>, xscales);
    QFETCH(QList<double>, yscales);
    QFETCH(QList<int>, triggers);
    QFETCH(QStringList, checked);

    View view;
    // All four channels are filled whatever the row's count is, so that the row with 2 channels
    // has deviating values beyond its range.
    for (int c = 0; c < 4; ++c) {
        view.setXscale(c, xscales.at(c));
        view.setYscale(c, yscales.at(c));
        view.setTrigger(c, triggers.at(c));
    }
    view.setChannelCount(count);
    ChannelMenu menu(channel, &view);

    // Marks are collected submenu by submenu, so the expected lists name time, amplification and
    // trigger in this order. A second mark in one submenu would appear as an extra item.
    QStringList actual;
    for (const char *name : {"Time", "Amplification", "Trigger"}) {
        for (const QAction *action : submenu(&menu, name)->actions()) {
            if (action->isChecked())
                actual.append(action->text());
        }
    }
    QCOMPARE(actual, checked);

    // A snapshot: later changes do not move the marks.
    view.setXscale(channel < 0 ? 0 : channel, 1);
    // No row uses a scale of 1, so "1ms" starts unchecked. For a single channel, a menu that
    // followed the View would check it now.
    QCOMPARE(find(submenu(&menu, "Time"), "1ms")->isChecked(), false);
}

// The View's state of the property a signal reports, for channels 0 to 3.
QString TestChannelMenu::state(const View &view, const QString &signal)
{
    // All four channels are read, not just the one signalled, so a change to a wrong channel shows
    // up in the log. A signal name not handled below yields an empty string.
    QStringList values;
    for (int c = 0; c < 4; ++c) {
        const Channel &ch = view.channel(c);
        // An amplification is written as scale@offset, for example 0.5@0, because choosing one
        // also resets the channel's offset.
        if (signal == "channelEnabled")
            values.append(ch.enabled ? "1" : "0");
        else if (signal == "xscaleChanged")
            values.append(QString::number(ch.xscale));
        else if (signal == "yscaleChanged")
            values.append(QStringLiteral("%1@%2").arg(ch.yscale).arg(ch.yOffset));
        else if (signal == "triggerChanged")
            values.append(QString::number(ch.trigger));
    }
    return values.join(u',');
}

// Each emission is logged with the View's state at that moment, which shows
// that a channel is changed right before its signal and not after.
void TestChannelMenu::choosing_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QStringList>("log");

    // An entry reads signal(channel,value), a space, then the state of channels 0 to 3. Here only
    // the second state value has moved from 100 to 500.
    QTest::newRow("channel 1: 500ms") << 1 << QStringList {"Time", "500ms"}
                                      << QStringList {"xscaleChanged(1,500) 100,500,100,100"};
    // choosing() sets each offset to 3 beforehand, so channel 1 goes from 1@3 to 0.5@0 while the
    // others stay at 1@3.
    QTest::newRow("channel 1: 0.5 / Div resets the offset")
        << 1 << QStringList {"Amplification", "0.5 / Div"}
        << QStringList {"yscaleChanged(1,0.5) 1@3,0.5@0,1@3,1@3"};
    QTest::newRow("channel 1: follow channel 0")
        << 1 << QStringList {"Trigger", "Channel 1"}
        << QStringList {QStringLiteral("triggerChanged(1,0) %1,0,%1,%1").arg(TriggerOff)};
    // The first arg() fills the places marked %1 with the off value, the second fills %2, so only
    // channel 2 carries the new trigger.
    QTest::newRow("channel 2: rising edge")
        << 2 << QStringList {"Trigger", "Rising edge"}
        << QStringList {QStringLiteral("triggerChanged(2,%2) %1,%1,%2,%1")
                            .arg(TriggerOff)
                            .arg(TriggerRisingEdge)};
    QTest::newRow("channel 3: disable")
        << 3 << QStringList {"Disable"} << QStringList {"channelEnabled(3,false) 1,1,1,0"};
    // Changing and signalling alternate per channel: when channel 0 is reported, channels 1 to 3
    // are still enabled. Changing them all first would log 0,0,0,0 four times.
    QTest::newRow("all channels: disable in channel order")
        << -1 << QStringList {"Disable"}
        << QStringList {"channelEnabled(0,false) 0,1,1,1", "channelEnabled(1,false) 0,0,1,1",
               "channelEnabled(2,false) 0,0,0,1", "channelEnabled(3,false) 0,0,0,0"};
    // The channels are enabled already, yet four signals are expected: the menu reports a choice
    // even if it changes nothing.
    QTest::newRow("all channels: enable")
        << -1 << QStringList {"Enable"}
        << QStringList {"channelEnabled(0,true) 1,1,1,1", "channelEnabled(1,true) 1,1,1,1",
               "channelEnabled(2,true) 1,1,1,1", "channelEnabled(3,true) 1,1,1,1"};
    QTest::newRow("all channels: 1ms")
        << -1 << QStringList {"Time", "1ms"}
        << QStringList {"xscaleChanged(0,1) 1,100,100,100", "xscaleChanged(1,1) 1,1,100,100",
               "xscaleChanged(2,1) 1,1,1,100", "xscaleChanged(3,1) 1,1,1,1"};
    QTest::newRow("all channels: 1000 / Div")
        << -1 << QStringList {"Amplification", "1000 / Div"}
        << QStringList {"yscaleChanged(0,1000) 1000@0,1@3,1@3,1@3",
               "yscaleChanged(1,1000) 1000@0,1000@0,1@3,1@3",
               "yscaleChanged(2,1000) 1000@0,1000@0,1000@0,1@3",
               "yscaleChanged(3,1000) 1000@0,1000@0,1000@0,1000@0"};
    // "Channel 3" is index 2. Channel 2 is set to follow itself as well, which the menu of a
    // single channel does not offer.
    QTest::newRow("all channels: follow channel 2, itself included")
        << -1 << QStringList {"Trigger", "Channel 3"}
        << QStringList {QStringLiteral("triggerChanged(0,2) 2,%1,%1,%1").arg(TriggerOff),
               QStringLiteral("triggerChanged(1,2) 2,2,%1,%1").arg(TriggerOff),
               QStringLiteral("triggerChanged(2,2) 2,2,2,%1").arg(TriggerOff),
               "triggerChanged(3,2) 2,2,2,2"};
}

void TestChannelMenu::choosing()
{
    QFETCH(int, channel);
    QFETCH(QStringList, path);
    QFETCH(QStringList, log);

    View view;
    // A non-zero offset is needed to make the reset to 0 visible in the log.
    for (int c = 0; c < 4; ++c)
        view.setYOffset(c, 3);
    ChannelMenu menu(channel, &view);

    QStringList actual;
    // Runs inside the emission, as the menu and this object live in the same thread. The View is
    // therefore read before the next channel is handled.
    const auto record = [&](const QString &signal, int c, const QString &value) {
        actual.append(
            QStringLiteral("%1(%2,%3) %4").arg(signal).arg(c).arg(value, state(view, signal)));
    };
    connect(&menu, &ChannelMenu::channelEnabled, this,
        [&](int c, bool on) { record("channelEnabled", c, on ? "true" : "false"); });
    connect(&menu, &ChannelMenu::xscaleChanged, this,
        [&](int c, qreal s) { record("xscaleChanged", c, QString::number(s)); });
    connect(&menu, &ChannelMenu::yscaleChanged, this,
        [&](int c, qreal s) { record("yscaleChanged", c, QString::number(s)); });
    connect(&menu, &ChannelMenu::triggerChanged, this,
        [&](int c, int t) { record("triggerChanged", c, QString::number(t)); });
    QSignalSpy colors(&menu, &ChannelMenu::colorChanged);
    // Created after the offsets were set to 3, so it counts only what the menu causes. The reset
    // to 0 is expected to stay silent.
    QSignalSpy offsets(&view, &View::yOffsetChanged);

    const QMenu *current = &menu;
    // Walks all texts but the last, which names the entry to trigger. A path of one item such as
    // "Disable" skips the loop and stays in the top menu.
    for (int i = 0; i + 1 < path.size(); ++i)
        current = submenu(current, path.at(i));
    QVERIFY(current);
    QAction *action = find(current, path.last());
    QVERIFY(action);
    action->trigger();

    QCOMPARE(actual, log);
    QCOMPARE(colors.count(), 0);
    QCOMPARE(offsets.count(), 0);
}

void TestChannelMenu::colorDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("cancel changes nothing") << false;
    QTest::newRow("accept applies and reports the colour") << true;
}

void TestChannelMenu::colorDialog()
{
    QFETCH(bool, accept);

    View view;
    ChannelMenu menu(1, &view);
    QSignalSpy spy(&menu, &ChannelMenu::colorChanged);
    const QColor chosen(10, 20, 30);
    QColor initial;
    QWidget *parent = nullptr;
    // Queued before the entry is triggered, because trigger() blocks while the dialog is open. The
    // dialog's own event loop then runs this callback.
    QTimer::singleShot(0, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<QColorDialog *>(modal);
        // Another modal window is closed so that the blocked trigger() can return. The test then
        // fails at the comparison of the initial colour instead of hanging.
        if (!dialog) {
            if (modal)
                modal->close();
            return;
        }
        initial = dialog->currentColor();
        parent = dialog->parentWidget();
        if (accept) {
            dialog->setCurrentColor(chosen);
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    find(&menu, "Set color")->trigger();

    // Channel 1 starts out green, and the dialog must open with the channel's present colour.
    QCOMPARE(initial, QColor(Qt::green));
    QCOMPARE(parent, &view);
    const QColor expected = accept ? chosen : QColor(Qt::green);
    QCOMPARE(view.channel(1).color, expected);
    // The View's button for the channel has the channel index as its id. Its icon has to follow
    // the new colour, or keep the old one after a cancel.
    const QAbstractButton *button = view.findChild<QButtonGroup *>()->button(1);
    QCOMPARE(button->icon().pixmap(12, 12).toImage().pixelColor(6, 6), expected);
    QCOMPARE(spy.count(), accept ? 1 : 0);
    if (accept) {
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        // The colour travels as a QRgb number with full alpha: 10, 20, 30 becomes 0xff0a141e.
        QCOMPARE(spy.at(0).at(1).value<quint32>(), chosen.rgb());
    }
}

QTEST_MAIN(TestChannelMenu)
#include "tst_channelmenu.moc"

#include "channelset.h"

#include <QtTest>

using namespace morlan::qt::scope;

// The scope's data on its own, as the data library is built: no GUI
// application, no widget, no pixels beyond the number of columns of a screen.
class TestScopeData : public QObject
{
    Q_OBJECT

private slots:
    void addSample_data();
    void addSample();
    void firingClearsFollowers();
    void edgeTriggeredStoreIsCapped();
    void followChainsPassTheFlag();
    void oneScreen_data();
    void oneScreen();
    void rollKeepsOneScreen();

private:
    static QList<QPointF> samples(const ChannelSet &channels, int channel)
    {
        return channels.at(channel).samples.toList();
    }
};

using Points = QList<QPointF>;

// A code that names neither a channel nor an edge.
static constexpr int unknownCode = 99;

// Samples in "before" arrive with the trigger off and leave previousY at their
// last y; then the trigger is set (which keeps samples and previousY) and the
// samples in "after" arrive.
void TestScopeData::addSample_data()
{
    const int off = TriggerOff;
    const int rising = TriggerRisingEdge;
    const int falling = TriggerFallingEdge;
    QTest::addColumn<Points>("before");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<double>("level");
    QTest::addColumn<Points>("after");
    QTest::addColumn<Points>("expected");

    const Points none;
    const Points zero = {{-1, 0}};
    QTest::newRow("off: time going backwards starts over")
        << none << off << 0.0 << Points {{10, 1}, {20, 2}, {5, 3}} << Points {{5, 3}};
    QTest::newRow("off: equal time is kept")
        << none << off << 0.0 << Points {{10, 1}, {10, 2}} << Points {{10, 1}, {10, 2}};
    QTest::newRow("follower: time going backwards starts over")
        << none << 1 << 0.0 << Points {{10, 1}, {5, 3}} << Points {{5, 3}};
    QTest::newRow("unknown code stores as with trigger off")
        << none << unknownCode << 0.0 << Points {{10, 1}, {5, 3}} << Points {{5, 3}};
    QTest::newRow("rising: fresh -1 then 0 fires on the 0")
        << none << rising << 0.0 << Points {{0, -1}, {1, 0}} << Points {{1, 0}};
    QTest::newRow("rising: fresh 0 then 1 does not fire")
        << none << rising << 0.0 << Points {{0, 0}, {1, 1}} << Points {{0, 0}, {1, 1}};
    QTest::newRow("rising: samples stored before are kept until it fires")
        << zero << rising << 0.5 << Points {{0, 0.4}} << Points {{-1, 0}, {0, 0.4}};
    QTest::newRow("rising: fires again after dropping below")
        << zero << rising << 0.5 << Points {{0, 1}, {1, 0}, {2, 0.5}} << Points {{2, 0.5}};
    QTest::newRow("rising: time going backwards is kept")
        << zero << rising << 5.0 << Points {{10, 1}, {5, 2}} << Points {{-1, 0}, {10, 1}, {5, 2}};
    QTest::newRow("falling: fresh -1 fires at once")
        << zero << falling << 0.0 << Points {{0, -1}} << Points {{0, -1}};
    QTest::newRow("falling: -2 after -1 does not fire")
        << zero << falling << 0.0 << Points {{0, -1}, {1, -2}} << Points {{0, -1}, {1, -2}};
    QTest::newRow("falling: 3 then 0 do not fire")
        << zero << falling << 0.0 << Points {{0, 3}, {1, 0}} << Points {{-1, 0}, {0, 3}, {1, 0}};
    QTest::newRow("falling: level crossed from above fires")
        << zero << falling << 2.0 << Points {{0, 3}, {1, 1.9}} << Points {{1, 1.9}};
}

void TestScopeData::addSample()
{
    QFETCH(Points, before);
    QFETCH(int, trigger);
    QFETCH(double, level);
    QFETCH(Points, after);
    QFETCH(Points, expected);

    ChannelSet channels;
    for (const QPointF &p : before)
        channels.addSample(0, p.x(), p.y());
    channels.setTriggerLevel(0, level);
    channels.setTrigger(0, trigger);
    for (const QPointF &p : after)
        channels.addSample(0, p.x(), p.y());
    QCOMPARE(samples(channels, 0), expected);
    QCOMPARE(channels.at(0).previousY, after.last().y());
}

void TestScopeData::firingClearsFollowers()
{
    ChannelSet channels;
    channels.setTrigger(0, TriggerRisingEdge);
    channels.setTrigger(1, 0);
    channels.setTrigger(2, 1); // follows a follower
    for (int x = 0; x < 5; ++x) {
        for (int c = 0; c < 4; ++c)
            channels.addSample(c, x, -1);
    }
    channels.addSample(0, 5, 1);
    QCOMPARE(samples(channels, 0), Points({{5, 1}}));
    QVERIFY(channels.at(1).samples.isEmpty());
    QVERIFY(channels.at(2).samples.isEmpty());
    QCOMPARE(channels.at(3).samples.size(), 5);

    // A follower fed after its source with the same x starts at the same x.
    channels.addSample(1, 5, 7);
    QCOMPARE(samples(channels, 1), Points({{5, 7}}));
}

void TestScopeData::edgeTriggeredStoreIsCapped()
{
    ChannelSet channels;
    channels.setTrigger(0, TriggerRisingEdge);
    channels.addSample(0, 0, -1);
    for (int x = 1; x <= 12000; ++x)
        channels.addSample(0, x, 1);
    QCOMPARE(channels.at(0).samples.size(), 10000);
    QCOMPARE(channels.at(0).samples.first(), QPointF(1, 1)); // the firing sample
    QCOMPARE(channels.at(0).samples.last(), QPointF(10000, 1));

    // Dropped samples still move previousY, so the next crossing restarts.
    channels.addSample(0, 12001, -1);
    QCOMPARE(channels.at(0).samples.size(), 10000);
    QCOMPARE(channels.at(0).previousY, -1.0);
    channels.addSample(0, 12002, 1);
    QCOMPARE(samples(channels, 0), Points({{12002, 1}}));
}

void TestScopeData::followChainsPassTheFlag()
{
    ChannelSet channels;
    auto flags = [&channels] {
        QString s;
        for (int c = 0; c < 4; ++c)
            s += channels.at(c).triggered ? u'1' : u'0';
        return s;
    };

    channels.setTrigger(0, TriggerRisingEdge);
    channels.setTrigger(1, 0);
    QCOMPARE(flags(), QStringLiteral("1100"));
    channels.setTrigger(2, 1);
    QCOMPARE(flags(), QStringLiteral("1110"));
    QCOMPARE(channels.at(0).followers, QSet<int>({1}));
    QCOMPARE(channels.at(1).followers, QSet<int>({2}));

    channels.setTrigger(0, TriggerOff);
    QCOMPARE(flags(), QStringLiteral("0000"));
    channels.setTrigger(0, TriggerFallingEdge);
    QCOMPARE(flags(), QStringLiteral("1110"));

    // Moving a follower to another source leaves the old source's set.
    channels.setTrigger(1, 3);
    QCOMPARE(flags(), QStringLiteral("1000"));
    QVERIFY(channels.at(0).followers.isEmpty());
    QCOMPARE(channels.at(3).followers, QSet<int>({1}));

    // A channel following itself keeps its flag and never fires.
    channels.setTrigger(3, TriggerRisingEdge);
    QCOMPARE(flags(), QStringLiteral("1111"));
    channels.setTrigger(3, 3);
    QCOMPARE(flags(), QStringLiteral("1111"));
    QCOMPARE(channels.at(3).followers, QSet<int>({1, 3}));
    channels.addSample(3, 0, -1);
    channels.addSample(3, 1, 1);
    QCOMPARE(samples(channels, 3), Points({{0, -1}, {1, 1}}));

    // An unknown code only leaves the old source; the flag stays as it was.
    channels.setTrigger(2, unknownCode);
    QVERIFY(channels.at(1).followers.isEmpty());
    channels.setTrigger(3, TriggerOff);
    QCOMPARE(flags(), QStringLiteral("1010"));
    QCOMPARE(channels.at(2).trigger, unknownCode);

    // A cycle of followers does not hang the next change.
    channels.setTrigger(1, 2);
    channels.setTrigger(2, 1);
    channels.setTrigger(0, TriggerOff);
    channels.setTrigger(1, TriggerRisingEdge);
    QCOMPARE(flags(), QStringLiteral("0110"));
}

// Whether samples span more than one screen, and whether a sweep is complete,
// is decided as the plot places them, ten divisions across its columns: for a
// span of exactly one screen that is not the same on every plot width. A sweep
// is complete once its newest sample lies beyond the last column, one column
// short of a screen, where the drawing of a sweep ends.
void TestScopeData::oneScreen_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("xscale");
    QTest::addColumn<double>("span");
    QTest::addColumn<bool>("moreThanScreen");
    QTest::addColumn<bool>("sweepComplete");

    QTest::newRow("within a screen") << 282 << 100.0 << 990.0 << false << false;
    QTest::newRow("one column short of the last") << 282 << 100.0 << 995.0 << false << false;
    QTest::newRow("beyond the last column") << 282 << 100.0 << 996.5 << false << true;
    QTest::newRow("one screen on 282 columns") << 282 << 100.0 << 1000.0 << false << true;
    QTest::newRow("one screen on 283 columns, placed a hair beyond")
        << 283 << 100.0 << 1000.0 << true << true;
    QTest::newRow("just over a screen") << 282 << 100.0 << 1000.5 << true << true;
    QTest::newRow("another x scale") << 602 << 2.0 << 20.5 << true << true;
    QTest::newRow("no columns before the first picture") << 0 << 100.0 << 1e6 << false << true;
}

// The same rule in all three places: roll mode, a single shot without a
// trigger, and the sweep that completes a triggered single shot.
void TestScopeData::oneScreen()
{
    QFETCH(int, columns);
    QFETCH(double, xscale);
    QFETCH(double, span);
    QFETCH(bool, moreThanScreen);
    QFETCH(bool, sweepComplete);

    ChannelSet rolling;
    rolling.setColumns(columns);
    rolling.setXscale(0, xscale);
    rolling.addSample(0, 0, 1);
    rolling.addSample(0, span, 1);
    QCOMPARE(rolling.roll(0, false), moreThanScreen);
    QCOMPARE(rolling.at(0).samples.size(), moreThanScreen ? 1 : 2);

    ChannelSet single;
    single.setColumns(columns);
    single.setXscale(0, xscale);
    single.armSingle(0);
    single.addSample(0, 0, 1);
    single.addSample(0, span, 1);
    QCOMPARE(single.isRunning(), !moreThanScreen);
    QCOMPARE(single.at(0).samples.size(), moreThanScreen ? 1 : 2);

    ChannelSet sweep;
    sweep.setColumns(columns);
    sweep.setXscale(0, xscale);
    sweep.setTrigger(0, TriggerRisingEdge);
    sweep.addSample(0, -1, -1);
    sweep.addSample(0, 0, 1); // fires
    sweep.addSample(0, span, 1);
    QCOMPARE(samples(sweep, 0), Points({{0, 1}, {span, 1}}));
    QCOMPARE(sweep.sweepComplete(0), sweepComplete);
    QCOMPARE(sweep.acquisition(0), sweepComplete ? Acquisition::Holding : Acquisition::Triggered);
}

// Ten divisions of 100 on 282 columns: a screen is 1000 x units.
void TestScopeData::rollKeepsOneScreen()
{
    ChannelSet channels;
    channels.setColumns(282);
    for (int x = 0; x <= 1500; x += 10) {
        for (int c = 0; c < 3; ++c)
            channels.addSample(c, x, 1);
    }
    channels.setEnabled(1, false);
    channels.setTrigger(2, TriggerRisingEdge); // stores, but never fires
    QVERIFY(channels.roll(0, false));
    QCOMPARE(channels.at(0).samples.first().x(), 500.0);
    QCOMPARE(channels.at(0).samples.last().x(), 1500.0);
    QVERIFY(channels.isRolled(0));
    for (const int c : {1, 2}) {
        QVERIFY(!channels.roll(c, true));
        QCOMPARE(channels.at(c).samples.size(), 151);
    }

    // A wider screen holds the samples again: only a repaint that keeps the
    // curve rolled still rolls it, and trims nothing.
    channels.setXscale(0, 200);
    QVERIFY(!channels.roll(0, false));
    QVERIFY(channels.roll(0, true));
    QCOMPARE(channels.at(0).samples.size(), 101);

    // Time running backwards starts the store over, unrolled.
    channels.addSample(0, 0, 1);
    QVERIFY(!channels.isRolled(0));
    QVERIFY(!channels.roll(0, true));
}

QTEST_GUILESS_MAIN(TestScopeData)
#include "tst_scopedata.moc"

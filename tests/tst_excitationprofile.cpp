// The set-point profiles qx31tune writes and qx31sim plays: what the PRBS
// and the chirp hold, the text and its reading back, and the texts refused.
#include "excitationprofile.h"

#include <QTest>

#include <cmath>

class TestExcitationProfile : public QObject
{
    Q_OBJECT

private slots:
    void prbsIsBinaryAndBalanced();
    void chirpSweepsItsBand();
    void textReadsBack_data();
    void textReadsBack();
    void refused_data();
    void refused();
};

// Checks the shape of the sequence: two levels, switches on a 3 ms grid, a closed cycle and nearly
// equal time at both levels.
void TestExcitationProfile::prbsIsBinaryAndBalanced()
{
    // Amplitude 100 around 300 rpm gives the levels 400 and 200, for 10 s, with switches at
    // multiples of 3 ms.
    const ExcitationProfile p = ExcitationProfile::prbs(100, 300, 10, 3);
    QCOMPARE(p.lengthMs(), 10000u);
    const QList<ExcitationProfile::Point> &points = p.points();
    // The last point closes the cycle: it repeats the first set-point, so that the profile can be
    // played again without a jump.
    QCOMPARE(points.constLast().rpm, points.constFirst().rpm);
    qint64 highMs = 0;
    // A point holds until the next one's time, so the last point only marks the end and is left
    // out.
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        QVERIFY(points[i].rpm == 400 || points[i].rpm == 200);
        // A point is there only where the level changes. The closing one is excepted, as the first
        // level may be the one already held.
        QVERIFY(points[i + 1].rpm != points[i].rpm || i + 2 == points.size());
        // The closing time is not tested here: 10000 is no multiple of 3.
        QCOMPARE(points[i].timeMs % 3, 0u);
        // Adds up the time held at 400 rpm; between 4700 and 5300 of the 10000 ms pass.
        if (points[i].rpm == 400)
            highMs += points[i + 1].timeMs - points[i].timeMs;
    }
    // A maximum-length sequence holds one more 1 than 0s over its period; over
    // 10 s of an order-12 register, within a few percent.
    QVERIFY2(std::abs(highMs / 10000.0 - 0.5) < 0.03, qPrintable(QString::number(highMs)));
}

void TestExcitationProfile::chirpSweepsItsBand()
{
    // Amplitude 50 around -200 rpm, so between -250 and -150, for 4 s, from 2 to 50 Hz.
    const ExcitationProfile p = ExcitationProfile::chirp(50, -200, 4, 2, 50);
    const QList<ExcitationProfile::Point> &points = p.points();
    QCOMPARE(p.lengthMs(), 4000u);
    // Both start outside any set-point, so the first point replaces them.
    double low = 1e9;
    double high = -1e9;
    // Rising crossings of the centre, in the first and the last second.
    int early = 0;
    int late = 0;
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        low = std::min(low, points[i].rpm);
        high = std::max(high, points[i].rpm);
        // Counts a crossing once, even when a point lies exactly on the centre: from -203 to -200
        // counts, from -200 to -196 does not.
        if (points[i].rpm < -200 && points[i + 1].rpm >= -200) {
            if (points[i + 1].timeMs < 1000)
                ++early;
            else if (points[i + 1].timeMs >= 3000)
                ++late;
        }
    }
    // The sweep has to come within 1 rpm of both extremes without passing them.
    QVERIFY(low >= -250 && low < -249);
    QVERIFY(high <= -150 && high > -151);
    // f(t) = 2·25^(t/4 s): 2 to 4.5 Hz in the first second, 22 to 50 Hz in the last.
    QVERIFY2(early >= 2 && early <= 4, qPrintable(QString::number(early)));
    // Integrating f(t) gives about 3.1 cycles in the first second and 34.3 in the last, both
    // inside their limits.
    QVERIFY2(late >= 30 && late <= 36, qPrintable(QString::number(late)));
}

void TestExcitationProfile::textReadsBack_data()
{
    QTest::addColumn<ExcitationProfile>("profile");
    QTest::newRow("prbs") << ExcitationProfile::prbs(100, 300, 2, 5);
    // An amplitude of 33.3 gives set-points with many decimals, so the text has to keep enough
    // digits for the comparison of doubles to hold.
    QTest::newRow("chirp") << ExcitationProfile::chirp(33.3, -100, 1.5, 1, 200);
}

void TestExcitationProfile::textReadsBack()
{
    QFETCH(ExcitationProfile, profile);
    QString error;
    const std::optional<ExcitationProfile> read = ExcitationProfile::parse(profile.text(), &error);
    QVERIFY2(read, qPrintable(error));
    // Equal sizes come first, since the loop indexes both lists by the same i.
    QCOMPARE(read->points().size(), profile.points().size());
    for (qsizetype i = 0; i < profile.points().size(); ++i) {
        QCOMPARE(read->points()[i].timeMs, profile.points()[i].timeMs);
        QCOMPARE(read->points()[i].rpm, profile.points()[i].rpm);
    }
}

void TestExcitationProfile::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    const QByteArray header = "# a comment\n\ntime_ms,setpoint_rpm\n";
    QTest::newRow("no header") << QByteArray("0,100\n10,100\n") << QStringLiteral("line 1: expected the header");
    QTest::newRow("only the header") << header << QStringLiteral("fewer than two rows");
    QTest::newRow("first time not 0")
        << header + "5,100\n10,100\n" << QStringLiteral("line 4: the first row's time is not 0");
    QTest::newRow("time stands still")
        << header + "0,100\n10,200\n10,100\n" << QStringLiteral("line 6: the time does not rise");
    QTest::newRow("cycle not closed")
        << header + "0,100\n10,200\n" << QStringLiteral("differs from the first row's");
    // Refused as a number already, before the question whether the time rises.
    QTest::newRow("negative time")
        << header + "0,100\n-10,100\n" << QStringLiteral("line 5: expected a whole time");
    QTest::newRow("fractional time")
        << header + "0,100\n2.5,100\n" << QStringLiteral("line 5: expected a whole time");
    QTest::newRow("a third field")
        << header + "0,100,1\n10,100\n" << QStringLiteral("line 4: expected a whole time");
    QTest::newRow("not a number")
        << header + "0,nan\n10,nan\n" << QStringLiteral("line 4: expected a whole time");
    // The times rise and the cycle closes, so only the set-point is at fault, 1 rpm over the
    // limit.
    QTest::newRow("beyond 6000 rpm")
        << header + "0,6001\n10,6001\n" << QStringLiteral("line 4: a set-point beyond");
    // An hour is 3600000 ms; this row is 1 ms past it.
    QTest::newRow("beyond an hour")
        << header + "0,1\n3600001,1\n" << QStringLiteral("line 5: a time beyond");
}

void TestExcitationProfile::refused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QString error;
    QVERIFY(!ExcitationProfile::parse(text, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestExcitationProfile)
#include "tst_excitationprofile.moc"

// The escape rule of shown texts: each control character (C0, DEL, C1) as
// \xNN and everything else as it is, a backslash doubled only where the text
// must read back.
#include "showntext.h"

#include <QTest>

class TestShownText : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs the two by name: escapes_data() fills the table, then escapes() runs once per
    // row.
    void escapes_data();
    void escapes();
};

void TestShownText::escapes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("escaped");

    const QString plain = QStringLiteral("QX31 3.2.1 (simulated)");
    QTest::newRow("plain") << plain << plain << plain;
    QTest::newRow("empty") << QString() << QString() << QString();
    // 0x20 is the first character past C0, so it stays and the expected text ends in a plain
    // space.
    QTest::newRow("C0 edges") << QString(QChar(0)) + QStringLiteral("\x1f\x20")
                              << QStringLiteral("\\x00\\x1f ") << QStringLiteral("\\x00\\x1f ");
    // 0x7e and 0xa0 lie just outside the escaped run 0x7f to 0x9f. fromLatin1() turns each byte
    // into the code point of the same number.
    QTest::newRow("DEL and C1 edges") << QString::fromLatin1("~\x7f\x80\x9c\x9f\xa0\xff")
                                      << QStringLiteral("~\\x7f\\x80\\x9c\\x9f\u00a0\u00ff")
                                      << QStringLiteral("~\\x7f\\x80\\x9c\\x9f\u00a0\u00ff");
    QTest::newRow("line ends") << QStringLiteral("a\r\nb") << QStringLiteral("a\\x0d\\x0ab")
                               << QStringLiteral("a\\x0d\\x0ab");
    // The text itself looks like an escape: only the doubled backslashes tell it from an escaped
    // character 0x41.
    QTest::newRow("backslashes") << QStringLiteral("\\x41\\") << QStringLiteral("\\x41\\")
                                 << QStringLiteral("\\\\x41\\\\");
    // U+2028 separates lines but is no C0 or C1 character, and U+1F916 takes two UTF-16 units;
    // both must come through whole.
    QTest::newRow("beyond Latin-1")
        << QStringLiteral("\u2713 \U0001F916 \u2028") << QStringLiteral("\u2713 \U0001F916 \u2028")
        << QStringLiteral("\u2713 \U0001F916 \u2028");
}

void TestShownText::escapes()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QFETCH(QString, escaped);
    QCOMPARE(Board::shownText(text, Board::Backslash::Kept), kept);
    QCOMPARE(Board::shownText(text, Board::Backslash::Escaped), escaped);
}

QTEST_APPLESS_MAIN(TestShownText)
#include "tst_showntext.moc"

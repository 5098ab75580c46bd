/*
 * Sends simulated keys to a main window running on a board double and to a help browser, and
 * checks which actions, tooltips, boxes and searches respond. The test settings are put in place
 * before either test makes a window. The main window's test watches the application-wide Actions
 * instance as well as actions looked up by object name, so those names are part of what it depends
 * on. The help browser's test needs no main window: it writes a small page of its own and walks
 * through searching, focus and history in that order, each step starting from the state the last
 * one left.
 */
#include "actions.h"
#include "helpbrowser.h"
#include "keysetup.h"
#include "mainwindow.h"
#include "mainwindowondouble.h"
#include "mainwindowprobe.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

// The keys beyond the menus' own, and the help window's back and find.
class TestKeySetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysOpenAndNameThemselves();
    void helpBrowserGoesBackAndFinds();
};

void TestKeySetup::initTestCase()
{
    MainWindowProbe::useTestSettings();
}

void TestKeySetup::keysOpenAndNameThemselves()
{
    std::unique_ptr<MainWindow> window(MainWindowProbe::createOnDouble(true));
    QVERIFY(window);
    // F1 reaches the help action, whose own shortcut stays empty.
    QVERIFY(Actions::instance().helpAction.shortcut().isEmpty());
    // The spy has to exist before the key is sent, since it records only what is emitted
    // afterwards.
    QSignalSpy help(&Actions::instance().helpAction, &QAction::triggered);
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_F1);
    QCOMPARE(help.size(), 1);

    const struct {
        const char *name;
        QKeySequence key;
    } keys[] = {{"recordAction", KeySetup::recordKey}, {"tuneAction", KeySetup::tuneKey},
        {"monitorAllAction", KeySetup::monitorAllKey}};
    for (const auto &entry : keys) {
        auto *action = window->findChild<QAction *>(QLatin1String(entry.name));
        QVERIFY2(action, entry.name);
        QCOMPARE(action->shortcut(), entry.key);
        // NativeText spells the key as the platform does, so the expected ending is built the same
        // way and not written out.
        QVERIFY2(action->toolTip().endsWith(
                     QStringLiteral(" (%1)").arg(entry.key.toString(QKeySequence::NativeText))),
            qPrintable(action->toolTip()));
    }
    // A tooltip that changes later still names the key, once.
    auto *record = window->findChild<QAction *>(QStringLiteral("recordAction"));
    record->setToolTip(QStringLiteral("Stop recording to x.csv"));
    QCOMPARE(record->toolTip(), KeySetup::tipWithKey(QStringLiteral("Stop recording to x.csv"),
                                    KeySetup::recordKey));
    // Adding the key to a tip that already names it changes nothing, so it can be applied again on
    // every tooltip change without the key piling up.
    QCOMPARE(KeySetup::tipWithKey(record->toolTip(), KeySetup::recordKey), record->toolTip());
    // Monitor all motors by its key clicks every monitoring box.
    QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier);
    for (int motor = 0; motor < 4; ++motor)
        QVERIFY(MainWindowProbe::registerBox(*window, motor, QStringLiteral("On"))->isChecked());
}

void TestKeySetup::helpBrowserGoesBackAndFinds()
{
    QWidget owner;
    // Owned by the widget above, which deletes it at the end of the test.
    auto *browser = new HelpBrowser(&owner);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("help.html")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // "beta" stands in two paragraphs so that a search can move on and wrap, and the anchor gives
    // the history a second place within the same page.
    file.write("<html><body><p>alpha</p><p>beta <a href=\"#end\">x</a></p>"
               "<p><a name=\"end\"></a>gamma beta</p></body></html>");
    // Closing flushes the text to disk before the browser reads it.
    file.close();
    const QUrl document = QUrl::fromLocalFile(file.fileName());
    browser->open(document);
    browser->show();
    QVERIFY(QTest::qWaitForWindowExposed(browser));
    auto *back = browser->findChild<QToolButton *>(QStringLiteral("backButton"));
    QVERIFY(back && back->isVisible() && !back->isEnabled());

    QVERIFY(browser->find(QStringLiteral("beta"), false));
    const int first = browser->textCursor().selectionStart();
    QVERIFY(browser->find(QStringLiteral("beta"), false));
    QVERIFY(browser->textCursor().selectionStart() > first);
    // Past the last, round to the first.
    QVERIFY(browser->find(QStringLiteral("beta"), false));
    QCOMPARE(browser->textCursor().selectionStart(), first);
    // The search wraps, yet a word that is nowhere must still end in false.
    QVERIFY(!browser->find(QStringLiteral("delta"), false));

    // Ctrl+F goes to the find box; typing there finds.
    QTest::keyClick(browser, Qt::Key_F, Qt::ControlModifier);
    QLineEdit *box = browser->findBox();
    // Focus may arrive only once events are processed, so this waits; keys typed earlier could
    // miss the box.
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClicks(box, QStringLiteral("gamma"));
    QCOMPARE(browser->textCursor().selectedText(), QStringLiteral("gamma"));

    QUrl end = document;
    // Only the fragment differs, so the jump within one page must count as a step that Back can
    // undo.
    end.setFragment(QStringLiteral("end"));
    browser->setSource(end);
    QVERIFY(back->isEnabled());
    back->click();
    QCOMPARE(browser->source(), document);
}

QTEST_MAIN(TestKeySetup)
#include "tst_keysetup.moc"

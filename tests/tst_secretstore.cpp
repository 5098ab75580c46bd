// The secret store against the desktop's real one: GNOME Keyring's Secret
// Service on a D-Bus session bus of the test's own. A secret written reads
// back and is nowhere in the clear; a store that does not answer is told
// within the bound; without a store the outcome says so at once.

#include "secretservice.h"
#include "secretstore.h"
#include "waitfor.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDirIterator>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace {

// Takes every call and never answers: a store that hangs.
class SilentObject : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

// Whether any file under folder holds text as it is.
bool inClear(const QString &folder, const QByteArray &text)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

class tst_SecretStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writeReadRemove();
    void storeThatDoesNotAnswer();
    void noStore();

private:
    // Runs one call and waits for its outcome, at most 20 s.
    std::optional<SecretStore::Result> run(
        SecretStore &store, const std::function<void(SecretStore::Callback)> &call);

    SecretService m_service;
};

void tst_SecretStore::initTestCase()
{
    QVERIFY2(m_service.start(), "dbus-daemon and gnome-keyring-daemon did not start");
}

std::optional<SecretStore::Result> tst_SecretStore::run(
    SecretStore &store, const std::function<void(SecretStore::Callback)> &call)
{
    Q_UNUSED(store);
    std::optional<SecretStore::Result> outcome;
    bool early = true;
    call([&](const SecretStore::Result &result) {
        // Never from within the call itself.
        if (early)
            qWarning("told before the call returned");
        outcome = result;
    });
    early = false;
    waitFor([&] { return outcome.has_value(); }, 20000);
    return outcome;
}

void tst_SecretStore::writeReadRemove()
{
    SecretStore store(nullptr, QStringLiteral("qx31view-test"));
    const QString key = QStringLiteral("mqtt:operator@/run/broker.sock");
    const QString secret = QStringLiteral("s3cr3t-\u00e9-%1").arg(QCoreApplication::applicationPid());

    auto result = run(store, [&](auto done) { store.read(key, done); });
    QVERIFY(result);
    QCOMPARE(result->outcome, SecretStore::Outcome::NotFound);

    result = run(store, [&](auto done) { store.write(key, secret, done); });
    QVERIFY(result);
    QCOMPARE(result->outcome, SecretStore::Outcome::Done);
    QVERIFY(result->message.isEmpty());

    result = run(store, [&](auto done) { store.read(key, done); });
    QVERIFY(result);
    QCOMPARE(result->outcome, SecretStore::Outcome::Done);
    QCOMPARE(result->secret, secret);
    // Another key of the same service is another entry.
    result = run(store, [&](auto done) { store.read(key + QLatin1Char('2'), done); });
    QCOMPARE(result->outcome, SecretStore::Outcome::NotFound);

    // Neither the keyring's files nor the settings hold it as it is.
    QVERIFY(!inClear(m_service.keyringPath(), secret.toUtf8()));
    QVERIFY(!inClear(QDir::homePath(), secret.toUtf8()));

    result = run(store, [&](auto done) { store.remove(key, done); });
    QCOMPARE(result->outcome, SecretStore::Outcome::Done);
    result = run(store, [&](auto done) { store.read(key, done); });
    QCOMPARE(result->outcome, SecretStore::Outcome::NotFound);
    QCOMPARE(store.pending(), 0);
    QCOMPARE(store.running(), 0);
}

void tst_SecretStore::storeThatDoesNotAnswer()
{
    // The keyring gone, and in its place a service that never answers.
    m_service.stopKeyring();
    QVERIFY(waitFor([this] { return !m_service.hasOwner(QStringLiteral("org.freedesktop.secrets")); }, 10000));
    SecretStore store;
    store.setTimeoutMs(300);
    {
        QDBusConnection silent = QDBusConnection::connectToBus(m_service.address(), QStringLiteral("silent"));
        QVERIFY(silent.isConnected());
        SilentObject object;
        QVERIFY(silent.registerVirtualObject(QStringLiteral("/"), &object, QDBusConnection::SubPath));
        QVERIFY(silent.registerService(QStringLiteral("org.freedesktop.secrets")));

        const auto result = run(store, [&](auto done) { store.write(QStringLiteral("k"), QStringLiteral("v"), done); });
        QVERIFY(result);
        QCOMPARE(result->outcome, SecretStore::Outcome::TimedOut);
        QCOMPARE(result->message, QStringLiteral("The secret store did not answer within 0.3 s."));
        QCOMPARE(store.pending(), 0);
        QCOMPARE(store.running(), 1);
        silent.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    }
    // Once the silent service has left the bus, the job ends by itself and
    // tells nobody again.
    QDBusConnection::disconnectFromBus(QStringLiteral("silent"));
    QVERIFY(waitFor([&] { return store.running() == 0; }, 30000));
    QCOMPARE(store.pending(), 0);
}

void tst_SecretStore::noStore()
{
    // Nobody owns the Secret Service's name and the bus starts nothing.
    SecretStore store;
    store.setTimeoutMs(15000);
    const auto result = run(store, [&](auto done) { store.write(QStringLiteral("k"), QStringLiteral("v"), done); });
    QVERIFY(result);
    QVERIFY(result->outcome == SecretStore::Outcome::NoStore || result->outcome == SecretStore::Outcome::Failed);
    QVERIFY(!result->message.isEmpty());
    QVERIFY(!inClear(QDir::homePath(), "v\n"));
}

QTEST_GUILESS_MAIN(tst_SecretStore)
#include "tst_secretstore.moc"

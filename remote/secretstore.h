#ifndef SECRETSTORE_H
#define SECRETSTORE_H

#include <QObject>
#include <QString>

#include <functional>

// The desktop's secret store (the Secret Service on Linux, through QtKeychain)
// for the passwords of brokers and databases, never the settings file. Every
// call returns at once; its outcome comes on the caller's thread, and a store
// that has not answered within timeoutMs() is told as TimedOut, whatever it
// does later. There is no fallback that keeps a secret in the clear: without a
// store the outcome says so (NoStore), and the caller keeps the secret only
// for as long as it runs.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Done,
        NotFound, // read or remove: nothing stored under that key
        NoStore, // no secret store on this desktop, or it refused access
        Failed, // the store answered with an error
        TimedOut, // no answer within timeoutMs()
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        // What was read (Done only).
        QString secret;
        // What happened, as the user reads it; empty for Done.
        QString message;
    };
    using Callback = std::function<void(const Result &)>;

    static constexpr int defaultTimeoutMs = 5000;

    // service names the tool's entries in the store.
    explicit SecretStore(QObject *parent = nullptr,
        const QString &service = QStringLiteral("qx31view"));
    ~SecretStore() override;

    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms);

    // Each calls done once, on this object's thread, unless this object is
    // gone by then; never before it returns.
    void read(const QString &key, Callback done);
    void write(const QString &key, const QString &secret, Callback done);
    void remove(const QString &key, Callback done);

    // Jobs asked for whose outcome has not been told yet.
    int pending() const { return m_pending; }
    // Jobs the store has not finished, told (timed out) or not.
    int running() const { return m_running; }

private:
    enum class Kind { Read, Write, Remove };
    void start(Kind kind, const QString &key, const QString &secret, Callback done);

    QString m_service;
    int m_timeoutMs = defaultTimeoutMs;
    int m_pending = 0;
    int m_running = 0;
};

#endif // SECRETSTORE_H

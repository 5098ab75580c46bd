/*
 * Runs keychain reads, writes and removals as asynchronous jobs, each raced against a timer. The
 * three public calls go through start, which builds the job and ties one shared record to both the
 * job's finished signal and the timer. Whichever fires first hands the caller a Result; the other
 * finds it already told. m_pending falls at the first of the two, m_running only when the job
 * finishes, so they differ after a timeout.
 */
#include "secretstore.h"

#include <qt6keychain/keychain.h>

#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

SecretStore::Result resultOf(QKeychain::Job *job, const QString &secret)
{
    SecretStore::Result result;
    switch (job->error()) {
    case QKeychain::NoError:
        result.outcome = SecretStore::Outcome::Done;
        result.secret = secret;
        return result;
    case QKeychain::EntryNotFound:
        result.outcome = SecretStore::Outcome::NotFound;
        result.message = SecretStore::tr("Nothing is stored under %1.").arg(job->key());
        return result;
    // No store and a refusing store share one outcome, as the secret cannot be kept in either
    // case; only the message differs.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.outcome = SecretStore::Outcome::NoStore;
        result.message = SecretStore::tr("There is no secret store on this desktop (%1).")
                             .arg(job->errorString());
        return result;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        result.outcome = SecretStore::Outcome::NoStore;
        result.message = SecretStore::tr("The secret store refused access (%1).")
                             .arg(job->errorString());
        return result;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        // Leaves the switch for the Failed result below, as does an error code the switch does not
        // list.
        break;
    }
    result.outcome = SecretStore::Outcome::Failed;
    result.message = SecretStore::tr("The secret store failed: %1").arg(job->errorString());
    return result;
}

} // namespace

SecretStore::SecretStore(QObject *parent, const QString &service)
    : QObject(parent)
    , m_service(service)
{
}

// A job still running keeps running on its own and deletes itself once the
// store answers; its outcome is told to nobody.
SecretStore::~SecretStore() = default;

void SecretStore::setTimeoutMs(int ms)
{
    // Read when a job starts, so a timer already running keeps its old bound.
    m_timeoutMs = ms;
}

void SecretStore::read(const QString &key, Callback done)
{
    start(Kind::Read, key, QString(), std::move(done));
}

void SecretStore::write(const QString &key, const QString &secret, Callback done)
{
    start(Kind::Write, key, secret, std::move(done));
}

void SecretStore::remove(const QString &key, Callback done)
{
    start(Kind::Remove, key, QString(), std::move(done));
}

void SecretStore::start(Kind kind, const QString &key, const QString &secret, Callback done)
{
    // The job is not this object's child: a job deleted while the store's
    // answer is on its way would be called back after its end. It deletes
    // itself when it finishes, however late.
    QKeychain::Job *job = nullptr;
    switch (kind) {
    case Kind::Read:
        job = new QKeychain::ReadPasswordJob(m_service);
        break;
    case Kind::Write: {
        auto *write = new QKeychain::WritePasswordJob(m_service);
        write->setTextData(secret);
        job = write;
        break;
    }
    case Kind::Remove:
        job = new QKeychain::DeletePasswordJob(m_service);
        break;
    }
    job->setAutoDelete(true);
    // Never the clear-text settings file, whatever the platform offers.
    job->setInsecureFallback(false);
    job->setKey(key);

    // Told once: by the job or by the bound, whichever comes first.
    struct Pending
    {
        Callback done;
        bool told = false;
    };
    // Shared, because each handler holds its own copy of tell and all copies must see the same
    // told flag.
    auto pending = std::make_shared<Pending>(Pending {std::move(done)});
    ++m_pending;
    ++m_running;
    QPointer<SecretStore> self(this);
    const auto tell = [self, pending](const Result &result) {
        if (pending->told)
            return;
        pending->told = true;
        if (!self)
            return;
        // Counted down before done runs, so a callback that asks pending() or starts another job
        // finds the right number.
        --self->m_pending;
        if (pending->done)
            pending->done(result);
    };

    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, tell, timer] {
        timer->deleteLater();
        Result result;
        result.outcome = Outcome::TimedOut;
        // The bound in seconds, with at most three digits: 5000 ms reads 5, 1500 ms reads 1.5.
        result.message = tr("The secret store did not answer within %1 s.")
                             .arg(QString::number(m_timeoutMs / 1000.0, 'g', 3));
        tell(result);
    });
    // Also runs after a timeout: m_running must still fall, while tell then does nothing. The
    // timer may be deleted by then, hence the QPointer.
    connect(job, &QKeychain::Job::finished, this,
        [this, tell, timer = QPointer<QTimer>(timer), kind](QKeychain::Job *finished) {
        --m_running;
        if (timer)
            timer->deleteLater();
        // The cast holds because start made a ReadPasswordJob for this kind; the other kinds have
        // no text to hand back.
        const QString text = kind == Kind::Read
            ? static_cast<QKeychain::ReadPasswordJob *>(finished)->textData()
            : QString();
        tell(resultOf(finished, text));
    });
    timer->start(m_timeoutMs);
    job->start();
}

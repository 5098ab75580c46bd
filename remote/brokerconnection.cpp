#include "brokerconnection.h"

#include "mqttclient.h"
#include "robotdirectory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QThread>
#include <QTimer>

BrokerConnection::BrokerConnection(const BrokerProfile &profile, const QString &password, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_password(password)
{
}

BrokerConnection::~BrokerConnection()
{
    // What the robots sent last (a lease released as the tool closes) goes
    // out before the connection does, within a bound.
    if (m_client && m_client->isConnected()) {
        QDeadlineTimer deadline(closeWaitMs);
        while (m_client->backlog() > 0 && !deadline.hasExpired())
            QThread::msleep(5);
    }
    // The robots' and the directory's subscriptions end with the client.
    delete m_directory;
    delete m_client;
}

QString BrokerConnection::commander() const
{
    if (!m_profile.usesCertificate())
        return m_profile.username;
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(m_profile.certFile);
    if (certificates.isEmpty())
        return QString();
    return certificates.first().subjectInfo(QSslCertificate::CommonName).value(0);
}

void BrokerConnection::open()
{
    if (m_state == State::Connecting || m_state == State::Connected)
        return;
    m_state = State::Connecting;
    // Told after open() has returned, as every other outcome.
    const QString problem = m_profile.problem();
    if (!problem.isEmpty()) {
        QTimer::singleShot(0, this, [this, problem] { fail(problem); });
        return;
    }
    // A client id of its own per attempt: the broker drops an older
    // connection that has the same one.
    const QString clientId = QStringLiteral("qx31view-%1-%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    m_client = new MqttClient(m_profile.clientSettings(m_password, clientId), this);
    connect(m_client, &MqttClient::connectedChanged, this, [this](bool connected) {
        if (!connected || m_state != State::Connecting)
            return;
        m_state = State::Connected;
        delete m_deadline;
        m_deadline = nullptr;
        m_directory = new RobotDirectory(m_client, this);
        emit established();
    });
    connect(m_client, &MqttClient::connectFailed, this, [this](const QString &reason) {
        // After it was established the client reconnects by itself.
        if (m_state == State::Connecting)
            fail(failureText(m_profile, reason));
    });
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        fail(tr("Not connected to %1: the broker did not answer within %2 s.")
                 .arg(displayName())
                 .arg(connectTimeoutMs / 1000));
    });
    m_deadline->start(connectTimeoutMs);
    QString error;
    if (!m_client->start(&error)) {
        QTimer::singleShot(0, this, [this, error] { fail(failureText(m_profile, error)); });
        return;
    }
}

void BrokerConnection::fail(const QString &message)
{
    if (m_state != State::Connecting)
        return;
    m_state = State::Failed;
    delete m_deadline;
    m_deadline = nullptr;
    // Not from within the client's own signal: it goes once that is done.
    if (m_client) {
        m_client->disconnect(this);
        m_client->deleteLater();
        m_client = nullptr;
    }
    emit failed(message);
}

QString BrokerConnection::failureText(const BrokerProfile &profile, const QString &reason)
{
    // The client's reasons are written for the user ("the broker refused the
    // user name or password", "the broker's certificate is not signed by
    // ..."): said as a sentence, naming the broker.
    QString text = reason.trimmed();
    if (text.isEmpty())
        text = tr("the broker refused the connection");
    text[0] = text[0].toUpper();
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return tr("Not connected to %1: %2").arg(profile.displayName(), text);
}

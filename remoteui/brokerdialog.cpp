/*
 * Lets the user enter a broker and a database, connects to the broker and offers its robots. The
 * fields are filled from the settings, and the passwords follow when the secret store answers.
 * connectToBroker turns the fields into a BrokerConnection, which leads to onEstablished or
 * onFailed; success saves both profiles, stores the passwords and ties the robot directory to
 * showRobots. That method rebuilds list and message each time, and updateButtons derives what can
 * be clicked from the connection's state and the chosen row. Opening a robot or the fleet view is
 * left to the receivers of the signals.
 */
#include "brokerdialog.h"

#include "brokerconnection.h"
#include "guardedfiledialog.h"
#include "robotdirectory.h"
#include "secretstore.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QSpinBox *portBox(QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    // Must come before any setValue: a QSpinBox starts with the range 0 to 99 and would cut port
    // 1883 to 99. With this range a stored 0 shows as 1.
    box->setRange(1, 65535);
    return box;
}

// An address and its port on one row.
QWidget *addressRow(QWidget *parent, QLineEdit *host, QSpinBox *port)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(host, 1);
    layout->addWidget(new QLabel(BrokerDialog::tr("Port:"), row));
    layout->addWidget(port);
    return row;
}

} // namespace

BrokerDialog::BrokerDialog(SecretStore *store, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
{
    setWindowTitle(tr("Open a robot through a broker"));
    auto *layout = new QVBoxLayout(this);

    // Side by side, so that the dialog fits a 768 pixels high screen.
    auto *groups = new QHBoxLayout;
    auto *brokerGroupBox = new QGroupBox(tr("Broker"), this);
    auto *brokerForm = new QFormLayout(brokerGroupBox);
    createBroker(brokerForm);
    groups->addWidget(brokerGroupBox, 1);
    auto *databaseGroupBox = new QGroupBox(tr("Database (the fleet view's history)"), this);
    auto *databaseForm = new QFormLayout(databaseGroupBox);
    createDatabase(databaseForm);
    groups->addWidget(databaseGroupBox, 1);
    layout->addLayout(groups);

    auto *connectRow = new QHBoxLayout;
    m_connect = new QPushButton(tr("Connect"), this);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    m_connect->setDefault(true);
    connect(m_connect, &QPushButton::clicked, this, &BrokerDialog::connectToBroker);
    connectRow->addWidget(m_connect, 0, Qt::AlignTop);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("brokerMessage"));
    m_message->setWordWrap(true);
    // Messages carry typed addresses and error texts from elsewhere; as plain text, markup in them
    // shows as it is.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connectRow->addWidget(m_message, 1);
    layout->addLayout(connectRow);

    layout->addWidget(new QLabel(tr("Robots the broker knows:"), this));
    m_robots = new QListWidget(this);
    m_robots->setObjectName(QStringLiteral("robotList"));
    m_robots->setMinimumHeight(fontMetrics().height() * 4);
    // updateButtons uses m_open and m_fleet, which are made further down. The list must stay empty
    // until they exist, as a change of the current row calls it.
    connect(m_robots, &QListWidget::currentItemChanged, this, &BrokerDialog::updateButtons);
    connect(m_robots, &QListWidget::itemActivated, this, [this] {
        if (m_open->isEnabled())
            m_open->click();
    });
    layout->addWidget(m_robots, 1);

    auto *buttons = new QDialogButtonBox(this);
    // ActionRole neither accepts nor rejects the dialog, so it stays open for another robot.
    m_open = buttons->addButton(tr("Open robot"), QDialogButtonBox::ActionRole);
    m_open->setObjectName(QStringLiteral("openRobotButton"));
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_connection && !chosenRobot().isEmpty())
            emit openRobotRequested(m_connection, chosenRobot());
    });
    m_fleet = buttons->addButton(tr("Fleet view"), QDialogButtonBox::ActionRole);
    m_fleet->setObjectName(QStringLiteral("fleetViewButton"));
    connect(m_fleet, &QPushButton::clicked, this, [this] {
        // The database fields are read at the click, so edits made after connecting count here,
        // though they are saved only with the next successful connection.
        if (m_connection)
            emit fleetViewRequested(m_connection, databaseProfile(), databasePassword());
    });
    buttons->addButton(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    load();
    updateButtons();
}

// An attempt still under way ends with the dialog; a connection made was
// handed over.
BrokerDialog::~BrokerDialog() = default;

void BrokerDialog::createBroker(QFormLayout *form)
{
    QWidget *box = form->parentWidget();
    m_host = new QLineEdit(box);
    m_host->setObjectName(QStringLiteral("brokerHost"));
    m_port = portBox(box);
    m_port->setObjectName(QStringLiteral("brokerPort"));
    form->addRow(tr("Address:"), addressRow(box, m_host, m_port));
    m_socket = new QLineEdit(box);
    m_socket->setObjectName(QStringLiteral("brokerSocket"));
    m_socket->setPlaceholderText(tr("instead of address and port"));
    form->addRow(tr("Unix socket:"), m_socket);
    m_tls = new QCheckBox(tr("TLS"), box);
    m_tls->setObjectName(QStringLiteral("brokerTls"));
    form->addRow(QString(), m_tls);
    m_caFile = fileField(form, tr("CA file:"), QStringLiteral("brokerCaFile"));
    m_username = new QLineEdit(box);
    m_username->setObjectName(QStringLiteral("brokerUser"));
    form->addRow(tr("User name:"), m_username);
    m_password = new QLineEdit(box);
    m_password->setObjectName(QStringLiteral("brokerPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), m_password);
    m_certFile = fileField(form, tr("Client certificate:"), QStringLiteral("brokerCertFile"));
    m_certFile->setPlaceholderText(tr("instead of a password (TLS)"));
    m_keyFile = fileField(form, tr("Its key file:"), QStringLiteral("brokerKeyFile"));
}

// There are no certificate fields here, unlike the broker's, so load asks for this password
// whenever a user name is set.
void BrokerDialog::createDatabase(QFormLayout *form)
{
    QWidget *box = form->parentWidget();
    m_dbHost = new QLineEdit(box);
    m_dbHost->setObjectName(QStringLiteral("databaseHost"));
    m_dbPort = portBox(box);
    m_dbPort->setObjectName(QStringLiteral("databasePort"));
    form->addRow(tr("Address:"), addressRow(box, m_dbHost, m_dbPort));
    m_dbSocket = new QLineEdit(box);
    m_dbSocket->setObjectName(QStringLiteral("databaseSocket"));
    m_dbSocket->setPlaceholderText(tr("instead of address and port"));
    form->addRow(tr("Unix socket:"), m_dbSocket);
    m_dbName = new QLineEdit(box);
    m_dbName->setObjectName(QStringLiteral("databaseName"));
    form->addRow(tr("Database:"), m_dbName);
    m_dbUsername = new QLineEdit(box);
    m_dbUsername->setObjectName(QStringLiteral("databaseUser"));
    form->addRow(tr("User name:"), m_dbUsername);
    m_dbPassword = new QLineEdit(box);
    m_dbPassword->setObjectName(QStringLiteral("databasePassword"));
    m_dbPassword->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password:"), m_dbPassword);
}

QLineEdit *BrokerDialog::fileField(QFormLayout *form, const QString &label, const QString &name)
{
    QWidget *box = form->parentWidget();
    auto *row = new QWidget(box);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(row);
    field->setObjectName(name);
    layout->addWidget(field, 1);
    auto *browse = new QToolButton(row);
    browse->setText(QStringLiteral("\u2026"));
    browse->setToolTip(tr("Choose the file"));
    // field can be captured as a bare pointer: it and the button are children of the same row and
    // go together.
    connect(browse, &QToolButton::clicked, this, [this, field, label] {
        const QString path = GuardedFileDialog::getOpenFileName(this, label, field->text(),
            tr("PEM files (*.pem *.crt *.key);;All files (*)"));
        if (!path.isEmpty())
            field->setText(path);
    });
    layout->addWidget(browse);
    form->addRow(label, row);
    return field;
}

void BrokerDialog::load()
{
    const QSettings settings;
    const BrokerProfile broker = BrokerProfile::load(settings, brokerGroup());
    m_host->setText(broker.host);
    m_port->setValue(broker.port);
    m_socket->setText(broker.socketPath);
    m_tls->setChecked(broker.tls);
    m_caFile->setText(broker.caFile);
    m_username->setText(broker.username);
    m_certFile->setText(broker.certFile);
    m_keyFile->setText(broker.keyFile);
    // With a certificate no password is used, and without a user name none is looked up.
    if (!broker.usesCertificate() && !broker.username.isEmpty())
        fillPassword(m_password, broker.secretKey());

    const DatabaseProfile database = DatabaseProfile::load(settings, databaseGroup());
    m_dbHost->setText(database.host);
    m_dbPort->setValue(database.port);
    m_dbSocket->setText(database.socketPath);
    m_dbName->setText(database.database);
    m_dbUsername->setText(database.username);
    if (!database.username.isEmpty())
        fillPassword(m_dbPassword, database.secretKey());
}

void BrokerDialog::fillPassword(QLineEdit *field, const QString &key)
{
    // Whenever the store answers; a password typed meanwhile stays.
    m_store->read(key, [field = QPointer<QLineEdit>(field)](const SecretStore::Result &result) {
        // The store comes from outside and can answer after the dialog and its field are gone,
        // which the QPointer shows. Any outcome but Done leaves the field as it is, without a
        // message.
        if (field && field->text().isEmpty() && result.outcome == SecretStore::Outcome::Done)
            field->setText(result.secret);
    });
}

// A snapshot of the fields, without the password. Spaces around a text are cut, so that a pasted "
// broker " gives the host broker.
BrokerProfile BrokerDialog::brokerProfile() const
{
    BrokerProfile profile;
    profile.host = m_host->text().trimmed();
    profile.port = m_port->value();
    profile.socketPath = m_socket->text().trimmed();
    profile.tls = m_tls->isChecked();
    profile.caFile = m_caFile->text().trimmed();
    profile.username = m_username->text().trimmed();
    profile.certFile = m_certFile->text().trimmed();
    profile.keyFile = m_keyFile->text().trimmed();
    return profile;
}

DatabaseProfile BrokerDialog::databaseProfile() const
{
    DatabaseProfile profile;
    profile.host = m_dbHost->text().trimmed();
    profile.port = m_dbPort->value();
    profile.socketPath = m_dbSocket->text().trimmed();
    profile.database = m_dbName->text().trimmed();
    profile.username = m_dbUsername->text().trimmed();
    return profile;
}

QString BrokerDialog::databasePassword() const
{
    // Not trimmed, unlike the profile's fields: spaces can be part of a password.
    return m_dbPassword->text();
}

QString BrokerDialog::chosenRobot() const
{
    // The row's text also holds the state, so the label is taken from the item's data, where
    // showRobots puts it. Empty when no row is current.
    const QListWidgetItem *item = m_robots->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

QString BrokerDialog::message() const
{
    return m_message->text();
}

void BrokerDialog::connectToBroker()
{
    // A second request during an attempt is dropped. In any other state a new connection replaces
    // m_connection; the former one is not closed here, as connectionEstablished handed it over.
    if (m_connection && m_connection->state() == BrokerConnection::State::Connecting)
        return;
    m_robots->clear();
    m_secretNote.clear();
    m_connectedText.clear();
    const BrokerProfile profile = brokerProfile();
    m_connection = new BrokerConnection(
        profile, profile.usesCertificate() ? QString() : m_password->text(), this);
    // Connected before open(), so that no outcome is missed, even one reported during that call.
    // The Connecting text also comes first, or it would cover the message of such a failure.
    connect(m_connection, &BrokerConnection::established, this, &BrokerDialog::onEstablished);
    connect(m_connection, &BrokerConnection::failed, this, &BrokerDialog::onFailed);
    showMessage(tr("Connecting to %1\u2026").arg(profile.displayName()));
    m_connection->open();
    updateButtons();
}

void BrokerDialog::onEstablished()
{
    // Only a profile that reached the broker is kept.
    QSettings settings;
    // Saved from the connection, not from the fields, which may have been edited meanwhile: if
    // broker A was tried and B typed since, A is saved. The database has not been tried; its
    // fields are saved as they stand now.
    m_connection->profile().save(settings, brokerGroup());
    databaseProfile().save(settings, databaseGroup());
    storeSecrets();
    m_connectedText = tr("Connected to %1 as %2.")
                          .arg(m_connection->displayName(), m_connection->commander());
    // The directory may already hold robots, so showRobots is also called directly below; the
    // signal covers only later changes.
    connect(m_connection->directory(), &RobotDirectory::robotsChanged, this, &BrokerDialog::showRobots);
    emit connectionEstablished(m_connection);
    showRobots();
}

void BrokerDialog::onFailed(const QString &message)
{
    showMessage(message);
    // Deleted later, not now: the connection is still emitting failed when this runs.
    if (m_connection)
        m_connection->deleteLater();
    // Cleared before updateButtons, which then enables Connect for another try.
    m_connection = nullptr;
    updateButtons();
}

void BrokerDialog::storeSecrets()
{
    const auto store = [this](const QString &key, const QString &secret, const QString &what) {
        m_store->write(key, secret, [self = QPointer<BrokerDialog>(this), what](const SecretStore::Result &result) {
            if (!self)
                return;
            // Each note starts with its own space and is appended, so the two answers can come in
            // either order. showRobots then writes the whole message anew.
            self->m_secretNote += QLatin1Char(' ')
                + (result.outcome == SecretStore::Outcome::Done
                          ? tr("The %1 is kept in the desktop's secret store.").arg(what)
                          : tr("The %1 is kept only while the tool runs: %2").arg(what, result.message));
            self->showRobots();
        });
    };
    const BrokerProfile &profile = m_connection->profile();
    // An empty password is not written, so an entry stored earlier under the same key stays.
    if (!profile.usesCertificate() && !m_connection->password().isEmpty())
        store(profile.secretKey(), m_connection->password(), tr("broker's password"));
    // Read from the same fields as the profile saved just before, so that load later asks for the
    // password under the matching key.
    const DatabaseProfile database = databaseProfile();
    if (!database.username.isEmpty() && !databasePassword().isEmpty())
        store(database.secretKey(), databasePassword(), tr("database's password"));
}

void BrokerDialog::showRobots()
{
    // Late answers from the store call this too, possibly when there is no connection any more.
    if (!m_connection || !m_connection->directory())
        return;
    // Taken before clear(), which drops the current row; the loop then chooses the same label
    // again, or none if that robot has gone.
    const QString chosen = chosenRobot();
    m_robots->clear();
    const QList<RobotDirectory::Robot> robots = m_connection->directory()->robots();
    for (const RobotDirectory::Robot &robot : robots) {
        // A robot r7 ended by its last will reads "r7 – offline (lost)"; without a cause it is
        // just offline.
        const QString state = robot.online
            ? tr("online")
            : (robot.cause.isEmpty() ? tr("offline") : tr("offline (%1)").arg(robot.cause));
        auto *item = new QListWidgetItem(robot.label + QStringLiteral(" \u2013 ") + state, m_robots);
        item->setData(Qt::UserRole, robot.label);
        if (robot.label == chosen)
            m_robots->setCurrentItem(item);
    }
    // Until the broker has answered, an empty list says nothing about its robots, so no count is
    // shown.
    const QString count = m_connection->directory()->isReady()
        ? (robots.size() == 1 ? tr("1 robot.") : tr("%1 robots.").arg(robots.size()))
        : tr("Asking for its robots\u2026");
    // With two robots the parts read: Connected to ... as ..., then 2 robots, then what became of
    // each password. The note needs no space added, as it brings its own.
    showMessage(m_connectedText + QLatin1Char(' ') + count + m_secretNote);
    updateButtons();
}

void BrokerDialog::showMessage(const QString &text)
{
    m_message->setText(text);
}

void BrokerDialog::updateButtons()
{
    const bool connected = m_connection && m_connection->state() == BrokerConnection::State::Connected;
    // Opening a robot needs a connection and a chosen row, the fleet view only the connection.
    m_open->setEnabled(connected && !chosenRobot().isEmpty());
    m_fleet->setEnabled(connected);
    // Connect stays usable while connected, so that the user can go to another broker; only an
    // attempt under way blocks it.
    m_connect->setEnabled(!m_connection || m_connection->state() != BrokerConnection::State::Connecting);
}

#ifndef BROKERDIALOG_H
#define BROKERDIALOG_H

#include "brokerconnection.h"
#include "brokerprofile.h"
#include "databaseprofile.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class SecretStore;

// "Open a robot through a broker…": the broker's address and port (or Unix
// domain socket), TLS with its CA file, a user name and password or a client
// certificate and its key, and the database the fleet view reads, set the same
// way. Connect tries the broker and, once it answered, lists the robots it
// knows (their agents' online states) to open; only then are the profiles
// saved in the settings (never a password) and the passwords handed to the
// secret store. A refused or untrusted connection says why and stores
// nothing. Not modal: the tool runs on while it shows, and it stays open so
// that more robots can be opened.
class BrokerDialog : public QDialog
{
    Q_OBJECT

public:
    // store keeps the passwords and is not owned.
    BrokerDialog(SecretStore *store, QWidget *parent);
    ~BrokerDialog() override;

    // The settings' groups of the profiles.
    static QString brokerGroup() { return QStringLiteral("remote/broker"); }
    static QString databaseGroup() { return QStringLiteral("remote/database"); }

    BrokerProfile brokerProfile() const;
    DatabaseProfile databaseProfile() const;
    QString databasePassword() const;
    // The connection last established, until the next Connect.
    BrokerConnection *connection() const { return m_connection; }
    // The robot chosen in the list; empty for none.
    QString chosenRobot() const;
    // The line under Connect: what happened.
    QString message() const;

public slots:
    void connectToBroker();

signals:
    // The connection is handed over: its receiver keeps it alive while it
    // uses it. Every later Connect makes a new one.
    void connectionEstablished(BrokerConnection *connection);
    void openRobotRequested(BrokerConnection *connection, const QString &robot);
    void fleetViewRequested(
        BrokerConnection *connection, const DatabaseProfile &database, const QString &password);

private:
    void createBroker(class QFormLayout *form);
    void createDatabase(class QFormLayout *form);
    QLineEdit *fileField(QFormLayout *form, const QString &label, const QString &name);
    void load();
    void fillPassword(QLineEdit *field, const QString &key);
    void onEstablished();
    void onFailed(const QString &message);
    void storeSecrets();
    void showRobots();
    void showMessage(const QString &text);
    void updateButtons();

    SecretStore *m_store;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_socket;
    QCheckBox *m_tls;
    QLineEdit *m_caFile;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QLineEdit *m_certFile;
    QLineEdit *m_keyFile;
    QLineEdit *m_dbHost;
    QSpinBox *m_dbPort;
    QLineEdit *m_dbSocket;
    QLineEdit *m_dbName;
    QLineEdit *m_dbUsername;
    QLineEdit *m_dbPassword;
    QPushButton *m_connect;
    QLabel *m_message;
    QListWidget *m_robots;
    QPushButton *m_open;
    QPushButton *m_fleet;
    // The attempt under way or the connection last made; handed over once made.
    QPointer<BrokerConnection> m_connection;
    // What the secret store said last, shown after the connection's line.
    QString m_secretNote;
    QString m_connectedText;
};

#endif // BROKERDIALOG_H

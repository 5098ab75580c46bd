#ifndef FLEETVIEW_H
#define FLEETVIEW_H

#include <QDateTime>
#include <QPair>
#include <QWidget>

#include <optional>

class DatabaseProfile;
class FleetHealthModel;
class HealthFeed;
class HealthHistory;
class HealthHistoryPlot;
class MqttClient;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QTableView;
class QTimer;

// The fleet's motors at a glance: a row per robot and motor with the newest
// identified figures and their age, flagged where a figure departs from the
// fleet's median for that motor or from the motor's own baseline by more than
// its margin and its uncertainty (HealthMargins). A click on a row shows that
// motor's history from the database and asks for its motor window.
class FleetView : public QWidget
{
    Q_OBJECT

public:
    // How far back a motor's history is read.
    static constexpr int historyDays = 30;
    // Baselines are read again this often, for tunings since.
    static constexpr int baselineRefreshMs = 60'000;

    explicit FleetView(QWidget *parent = nullptr);
    ~FleetView() override;

    // Follows the health every agent publishes through client (not owned; it
    // must outlive the view or be replaced first). nullptr stops following.
    void watch(MqttClient *client);
    // Where the baselines and the history are read; the password comes from
    // the secret store, empty for none.
    void setDatabase(const DatabaseProfile &profile, const QString &password);
    // The baseline after each motor's last tuning (nullopt), or after a date.
    void setBaselineSince(const std::optional<QDateTime> &since);

    FleetHealthModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    HealthHistoryPlot *historyPlot() const { return m_plot; }
    // What the view says of the database: where, or why it does not answer.
    QString databaseStatus() const;

signals:
    // A row was clicked: open the robot's motor window where it is online.
    void openMotorRequested(const QString &robot, int motor);

private:
    void readBaselines();
    void showHistory(int row);
    void onBaselineChoice();

    FleetHealthModel *m_model;
    HealthFeed *m_feed;
    HealthHistory *m_history = nullptr;
    QString m_databaseName;
    std::optional<QDateTime> m_baselineSince;
    QComboBox *m_baselineKind;
    QDateTimeEdit *m_baselineDate;
    QLabel *m_status;
    QTableView *m_table;
    HealthHistoryPlot *m_plot;
    QTimer *m_tick;
    QTimer *m_baselineSoon;
    QTimer *m_baselineRefresh;
    QTimer *m_historySoon;
    bool m_historyAsked = false;
    QPair<QString, int> m_historyShown; // the motor whose history was asked last
};

#endif // FLEETVIEW_H

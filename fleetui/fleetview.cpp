/*
 * Shows the fleet's motors in a table above a history plot and keeps both fed. Live reports go
 * from the feed straight into the model, while baselines, latest figures and histories come back
 * from the database as signals, handled by the connections made in setDatabase. Timers gather
 * bursts of new rows and key presses into single requests. The view also works without a database,
 * so each read tests m_history first, and a new database or baseline start empties the old
 * baselines before asking again.
 */
#include "fleetview.h"

#include "databaseprofile.h"
#include "fleetflagdelegate.h"
#include "fleethealthmodel.h"
#include "healthfeed.h"
#include "healthhistory.h"
#include "healthhistoryplot.h"
#include "healthmargins.h"
#include "mqttclient.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

FleetView::FleetView(QWidget *parent)
    : QWidget(parent)
    , m_model(new FleetHealthModel(this))
    , m_feed(new HealthFeed(this))
    , m_baselineKind(new QComboBox(this))
    , m_baselineDate(new QDateTimeEdit(this))
    , m_status(new QLabel(this))
    , m_table(new QTableView(this))
    , m_plot(new HealthHistoryPlot(this))
    , m_tick(new QTimer(this))
    , m_baselineSoon(new QTimer(this))
    , m_baselineRefresh(new QTimer(this))
    , m_historySoon(new QTimer(this))
{
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *baselineLabel = new QLabel(tr("Baseline after:"), this);
    baselineLabel->setBuddy(m_baselineKind);
    m_baselineKind->addItem(tr("each motor's last tuning"));
    m_baselineKind->addItem(tr("a date (UTC)"));
    m_baselineKind->setToolTip(tr("A motor's baseline is its first %1 fitting identifications after "
                                  "its last tuning (the last PID command the database holds for it), "
                                  "or after the date chosen")
                                   .arg(HealthMargins::baselineIdentifications));
    // The field works in UTC, so what is typed is the instant used, with no shift by the local
    // time zone.
    m_baselineDate->setTimeSpec(Qt::UTC);
    m_baselineDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    // Only a starting offer: m_baselineSince stays empty until a choice is made.
    m_baselineDate->setDateTime(QDateTime::currentDateTimeUtc().addDays(-7));
    m_baselineDate->setEnabled(false);
    bar->addWidget(baselineLabel);
    bar->addWidget(m_baselineKind);
    bar->addWidget(m_baselineDate);
    bar->addWidget(m_status, 1);
    layout->addLayout(bar);

    m_table->setModel(m_model);
    m_table->setItemDelegate(new FleetFlagDelegate(m_table));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // Rows as tall as a line of text, so that a fleet's motors fit.
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + fontMetrics().height() / 3);
    // The figures as wide as they read; the model check (a refusal's reason
    // may be long) takes what is left, its whole text in its tooltip.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call for all sections, which would set this column back to its contents'
    // width.
    m_table->horizontalHeader()->setSectionResizeMode(FleetHealthModel::CheckColumn, QHeaderView::Stretch);
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->setTextElideMode(Qt::ElideRight);
    // At least its header and two rows; the view fits a dock on a small screen.
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height()
        + 2 * m_table->verticalHeader()->defaultSectionSize() + 2 * m_table->frameWidth());
    m_table->setToolTip(HealthMargins::describe());

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_plot);
    // Extra height is shared 3 to 2: of 100 more pixels the table gets about 60.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    m_status->setText(tr("No database set: no baselines, no history"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long reason is cut, not made the view's least width; its tooltip
    // holds it whole.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    connect(m_feed, &HealthFeed::reported, m_model, &FleetHealthModel::take);
    // The ages tick; a figure growing old leaves the medians.
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, [this] { m_model->setNow(QDateTime::currentMSecsSinceEpoch()); });
    // Called once by hand, so that the model has the present time before the first tick a second
    // later.
    m_model->setNow(QDateTime::currentMSecsSinceEpoch());
    m_tick->start();
    // New motors get their baseline soon; all are read again now and then.
    m_baselineSoon->setSingleShot(true);
    m_baselineSoon->setInterval(1000);
    connect(m_baselineSoon, &QTimer::timeout, this, &FleetView::readBaselines);
    // Starting a running timer restarts it, so rows that arrive less than a second apart end in
    // one read, a second after the last of them.
    connect(m_model, &QAbstractItemModel::rowsInserted, m_baselineSoon, qOverload<>(&QTimer::start));
    // Not started here but in setDatabase, as there is nothing to read before.
    m_baselineRefresh->setInterval(baselineRefreshMs);
    connect(m_baselineRefresh, &QTimer::timeout, this, [this] {
        // A database still busy with the last round is not asked again.
        if (m_history && !m_history->isBusy())
            readBaselines();
    });

    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        showHistory(index.row());
        emit openMotorRequested(m_model->robotAt(index.row()), m_model->motorAt(index.row()));
    });
    // Moving through the rows by keys shows each motor's history once the
    // keys rest a moment, so that holding an arrow key asks the database
    // once, not per row.
    m_historySoon->setSingleShot(true);
    m_historySoon->setInterval(300);
    // setModel gives the table a new selection model, so this connection has to come after it.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, m_historySoon,
        qOverload<>(&QTimer::start));
    connect(m_historySoon, &QTimer::timeout, this, [this] {
        const int row = m_table->currentIndex().row();
        // A click also changes the current row and so starts this timer; the comparison keeps a
        // history the click has already asked for from being read again.
        if (qMakePair(m_model->robotAt(row), m_model->motorAt(row)) != m_historyShown)
            showHistory(row);
    });
    connect(m_baselineKind, &QComboBox::currentIndexChanged, this, &FleetView::onBaselineChoice);
    // Connected to the end of the editing, so that half-typed dates do not each start a read.
    connect(m_baselineDate, &QDateTimeEdit::editingFinished, this, &FleetView::onBaselineChoice);
}

FleetView::~FleetView() = default;

void FleetView::watch(MqttClient *client)
{
    m_feed->watch(client);
}

void FleetView::setDatabase(const DatabaseProfile &profile, const QString &password)
{
    if (m_history) {
        // What the former database still answers goes nowhere.
        m_history->disconnect();
        // Left to the event loop, so that a call that comes from one of the object's own signals
        // does not delete it while it is still running.
        m_history->deleteLater();
    }
    HealthHistory::Settings settings;
    settings.target.socketPath = profile.socketPath;
    settings.target.host = profile.host;
    settings.target.port = quint16(profile.port);
    settings.target.username = profile.username;
    settings.target.password = password;
    settings.database = profile.database;
    m_history = new HealthHistory(settings, this);
    m_databaseName = profile.displayName();
    m_status->setText(tr("Database: %1").arg(m_databaseName));
    m_status->setToolTip(QString());
    connect(m_history, &HealthHistory::baselineRead, m_model, &FleetHealthModel::setBaseline);
    connect(m_history, &HealthHistory::latestRead, m_model, &FleetHealthModel::take);
    // An answer after a failure: the database is back.
    connect(m_history, &HealthHistory::baselineRead, this, [this] {
        m_status->setText(tr("Database: %1").arg(m_databaseName));
        m_status->setToolTip(QString());
    });
    connect(m_history, &HealthHistory::failed, this, [this](const QString &reason) {
        m_status->setText(tr("⚠ Database: %1").arg(reason));
        m_status->setToolTip(reason);
        m_model->setBaselineNote(tr("no baseline: %1").arg(reason));
        // The reason goes to the plot only while a history is awaited; a failed baseline read
        // leaves a history already drawn in place.
        if (m_historyAsked) {
            m_historyAsked = false;
            m_plot->setMessage(tr("No history: %1").arg(reason));
        }
    });
    connect(m_history, &HealthHistory::historyRead, this,
        [this](const QString &robot, int motor, const QList<HealthReport> &reports, const QList<qint64> &tunings) {
            m_historyAsked = false;
            m_status->setText(tr("Database: %1").arg(m_databaseName));
            HealthHistoryPlot::History history;
            history.robot = robot;
            history.motor = motor;
            history.reports = reports;
            history.tuningsUtcMs = tunings;
            // The row is looked up when the answer arrives and not kept from the request, since
            // rows can have been added in between.
            const std::optional<HealthBaseline> baseline = m_model->baseline(m_model->rowOf(robot, motor));
            for (const HealthFigure figure : healthFigures) {
                const HealthReference median = m_model->fleetMedian(motor, figure);
                // With fewer robots the entry keeps its NaN value, and the plot then draws no
                // median line.
                if (median.count >= HealthMargins::robotsForMedian)
                    history.fleetMedian[size_t(figure)] = median;
                // No least count applies here: a baseline of one or two reports still gives a
                // line.
                if (baseline)
                    history.baseline[size_t(figure)] = HealthReference::median(baseline->reports, figure);
            }
            m_plot->setHistory(history);
        });
    // Emptied before the read, so that no figure is judged by the former database's baselines
    // while the new ones are under way.
    m_model->clearBaselines(tr("reading the baseline from the database…"));
    // Asked only once the connections stand, so that no answer goes unheard.
    readBaselines();
    // This also restarts a running timer, so the next round comes a full baselineRefreshMs after
    // this one.
    m_baselineRefresh->start();
}

void FleetView::setBaselineSince(const std::optional<QDateTime> &since)
{
    // editingFinished also comes when the date field merely loses the focus; without this test,
    // that would empty and read all baselines again for nothing.
    if (m_baselineSince == since)
        return;
    m_baselineSince = since;
    // Unblocked, setting the index to 1 would run onBaselineChoice while the date field still
    // holds its old date, and that date would replace the one just stored in m_baselineSince.
    const QSignalBlocker kind(m_baselineKind);
    m_baselineKind->setCurrentIndex(since ? 1 : 0);
    m_baselineDate->setEnabled(bool(since));
    if (since) {
        const QSignalBlocker date(m_baselineDate);
        m_baselineDate->setDateTime(*since);
    }
    // Without a database the choice is only kept; setDatabase reads with it later.
    if (m_history) {
        m_model->clearBaselines(tr("reading the baseline from the database…"));
        readBaselines();
    }
}

QString FleetView::databaseStatus() const
{
    return m_status->text();
}

void FleetView::onBaselineChoice()
{
    const bool date = m_baselineKind->currentIndex() == 1;
    m_baselineDate->setEnabled(date);
    // The first entry gives nullopt whatever the date field holds. The field keeps its date while
    // disabled, so switching back to the second entry takes it up again.
    setBaselineSince(date ? std::optional<QDateTime>(m_baselineDate->dateTime()) : std::nullopt);
}

void FleetView::readBaselines()
{
    // With no rows yet nothing is lost: the first row inserted starts m_baselineSoon, which leads
    // back here.
    if (!m_history || m_model->rowCount() == 0)
        return;
    QList<HealthHistory::Motor> motors;
    // Every row is asked for, not only the new ones, because a tuning since the last round moves
    // the start of a motor's baseline.
    for (int row = 0; row < m_model->rowCount(); ++row)
        motors.append({m_model->robotAt(row), m_model->motorAt(row)});
    m_history->readBaselines(motors,
        m_baselineSince ? std::optional<qint64>(m_baselineSince->toMSecsSinceEpoch()) : std::nullopt);
    // A motor whose agent's newest try was refused: its figures from before.
    const QList<HealthHistory::Motor> refused = m_model->refusedWithoutFigures();
    if (!refused.isEmpty())
        m_history->readLatest(refused);
}

void FleetView::showHistory(int row)
{
    const QString robot = m_model->robotAt(row);
    if (robot.isEmpty())
        return;
    if (!m_history) {
        m_plot->setMessage(tr("No database set: no history of %1, motor %2").arg(robot).arg(m_model->motorAt(row)));
        return;
    }
    // This flag and m_historyShown are set before readHistory, so that a failure raised within the
    // call already finds them.
    m_historyAsked = true;
    m_historyShown = {robot, m_model->motorAt(row)};
    m_plot->setMessage(tr("Reading the history of %1, motor %2 from the database…").arg(robot).arg(m_model->motorAt(row)));
    // The days are widened before the product: 30 * 86,400,000 is 2,592,000,000, more than a
    // 32-bit int holds.
    m_history->readHistory(robot, m_model->motorAt(row),
        QDateTime::currentMSecsSinceEpoch() - qint64(historyDays) * 86'400'000);
}

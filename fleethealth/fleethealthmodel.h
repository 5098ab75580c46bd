#ifndef FLEETHEALTHMODEL_H
#define FLEETHEALTHMODEL_H

#include "healthbaseline.h"
#include "healthreference.h"
#include "healthreport.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <optional>

// Every robot's motor health as a table, a row per robot and motor: the
// newest identified K, τ, friction, dead time, nrmse and model check with
// their age, or the refusal; each of the four figures judged against the
// fleet's median for that motor number and against the motor's baseline by
// HealthMargins' rule. A figure of a doubtful model, an old one or one
// without enough to compare with is said so, never flagged. No widgets: the
// view colours what flagRole says.
class FleetHealthModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { RobotColumn, MotorColumn, GainColumn, TimeConstantColumn, FrictionColumn,
        DeadTimeColumn, NrmseColumn, CheckColumn, AgeColumn, ColumnCount };
    // FlagRole: a Flag as int; on the figures' cells.
    enum Role { FlagRole = Qt::UserRole + 1 };
    enum class Flag { None, Above, Below };
    enum class Against { Fleet, Baseline };

    // One figure judged against one reference.
    struct Judgement
    {
        enum class State { Within, Departs, NotJudged };
        State state = State::NotJudged;
        int sign = 0; // +1 above, -1 below the reference, where it departs
        HealthReference reference;
        QString text; // for the tooltip
    };

    struct Departure
    {
        QString robot;
        int motor;
        HealthFigure figure;
        Against against;
        int sign;
        bool operator==(const Departure &o) const
        {
            return robot == o.robot && motor == o.motor && figure == o.figure
                && against == o.against && sign == o.sign;
        }
    };

    explicit FleetHealthModel(QObject *parent = nullptr);

    // Takes a report from the feed or the database; an older one than the
    // row holds changes nothing.
    void take(const HealthReport &report);
    void setBaseline(const QString &robot, int motor, const HealthBaseline &baseline);
    // Every motor's baseline given up, with why (the database is not set, …).
    void clearBaselines(const QString &note);
    // Why a motor whose baseline was not read has none (the database's
    // refusal, say); the baselines read stay.
    void setBaselineNote(const QString &note);
    // UTC ms against which ages are told; the view ticks it.
    void setNow(qint64 utcMs);
    qint64 now() const { return m_nowMs; }

    QString robotAt(int row) const;
    int motorAt(int row) const;
    int rowOf(const QString &robot, int motor) const;
    // The newest identification of the row, where it has one.
    std::optional<HealthReport> identification(int row) const;
    // The motors whose newest report is a refusal and who have no figures.
    QList<QPair<QString, int>> refusedWithoutFigures() const;
    // The row's baseline, where one was read.
    std::optional<HealthBaseline> baseline(int row) const;
    Judgement judgement(int row, HealthFigure figure, Against against) const;
    // The fleet's median of a motor number's figure, from the robots whose
    // figure is judged (count < robotsForMedian where too few).
    HealthReference fleetMedian(int motor, HealthFigure figure) const;
    // Every figure that departs, row by row.
    QList<Departure> departures() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString ageText(qint64 ms);

private:
    struct Entry
    {
        QString robot;
        int motor = 0;
        std::optional<HealthReport> identification;
        std::optional<HealthReport> refusal; // newer than the identification
        std::optional<HealthBaseline> baseline;
    };

    // Why the row's figures are not judged at all; empty when they are.
    QString notJudged(const Entry &entry) const;
    bool isOld(const HealthReport &report) const;
    QString figureText(const HealthReport &report, HealthFigure figure) const;
    QString tooltip(int row, HealthFigure figure) const;
    void changedAll();

    QList<Entry> m_entries; // by robot, then motor
    QString m_baselineNote;
    qint64 m_nowMs = 0;
};

#endif // FLEETHEALTHMODEL_H

#ifndef HEALTHHISTORY_H
#define HEALTHHISTORY_H

#include "databaserequest.h"
#include "healthbaseline.h"
#include "healthreport.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>

#include <deque>
#include <functional>
#include <optional>

// Reads the motors' past from the database the agents write (InfluxDB 1.x,
// InfluxQL on HTTP /query): each motor's baseline and its history of health
// points with its tunings. Asynchronous, one request at a time, each bounded
// in time and size by DatabaseRequest; the caller's thread never waits. A
// database that is down or refuses is said by failed(), with the reason.
class HealthHistory : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        DatabaseRequest::Target target;
        QString database = QStringLiteral("qx31");
        int timeoutMs = 5000;
        qsizetype maxAnswerBytes = qsizetype(8) << 20;
    };
    using Motor = QPair<QString, int>; // robot, motor

    // A history holds at most the newest this many points, and tunings.
    static constexpr int historyPoints = 2000;
    static constexpr int historyTunings = 200;
    // Requests waiting beyond the one under way, at most; more are refused.
    static constexpr int maxWaiting = 64;

    explicit HealthHistory(const Settings &settings, QObject *parent = nullptr);

    // Each motor's baseline: its first fitting identifications after its
    // last tuning, or after sinceUtcMs where given.
    void readBaselines(const QList<Motor> &motors, std::optional<qint64> sinceUtcMs);
    // Each motor's newest identification, for motors whose newest report is
    // a refusal (the health topic keeps only the newest).
    void readLatest(const QList<Motor> &motors);
    // A motor's health points since fromUtcMs (the newest historyPoints of
    // them), and the times of its tunings.
    void readHistory(const QString &robot, int motor, qint64 fromUtcMs);
    bool isBusy() const { return m_request->isActive() || !m_waiting.empty(); }

    // One statement's rows of an InfluxQL answer as objects of their
    // columns, time as "utc_ms" and the series' tags added; false with the
    // reason when the answer holds an error.
    static bool rows(const QByteArray &answer, int statement, QList<QJsonObject> *rows,
        QString *error);
    // text as an InfluxQL string literal, quoted.
    static QString literal(const QString &text);

signals:
    void baselineRead(const QString &robot, int motor, const HealthBaseline &baseline);
    void latestRead(const HealthReport &report);
    void historyRead(const QString &robot, int motor, const QList<HealthReport> &reports,
        const QList<qint64> &tuningsUtcMs);
    void failed(const QString &reason);

private:
    struct Job
    {
        QString query;
        std::function<void(const QByteArray &answer)> done;
    };

    void ask(const QString &query, std::function<void(const QByteArray &)> done);
    void sendNext();
    // One statement per motor, a few dozen to a request; each motor's rows
    // to take(its index in motors, the rows).
    void askPerMotor(const QList<Motor> &motors, const std::function<QString(qsizetype)> &statement,
        const std::function<void(qsizetype, const QList<QJsonObject> &)> &take);
    void readBaselinesAfter(const QList<Motor> &motors, const QList<qint64> &since,
        HealthBaseline::Since kind);

    const Settings m_settings;
    DatabaseRequest *m_request;
    std::deque<Job> m_waiting;
    std::function<void(const QByteArray &)> m_done;
    QString m_query; // under way
};

#endif // HEALTHHISTORY_H

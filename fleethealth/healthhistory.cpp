/*
 * Asks an InfluxDB 1.x server for baselines, newest identifications and histories, and hands the
 * results on as signals. The read methods build InfluxQL and pass it to ask() with a callback;
 * ask() queues it, sendNext() posts one request at a time, and the answer goes to the callback
 * kept in m_done. The callbacks take their rows out of the JSON with rows() and build reports or
 * the next queries from them. m_done and m_query belong to the request under way, so a finished
 * one gives them up before the next starts.
 */
#include "healthhistory.h"

#include "healthmargins.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <map>

namespace {

// The motor number is quoted too, because InfluxQL compares tags with strings: robot a, motor 3
// gives "robot" = 'a' AND "motor" = '3'.
QString motorCondition(const HealthHistory::Motor &motor)
{
    return QStringLiteral("\"robot\" = %1 AND \"motor\" = %2")
        .arg(HealthHistory::literal(motor.first), HealthHistory::literal(QString::number(motor.second)));
}

} // namespace

HealthHistory::HealthHistory(const Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_request(new DatabaseRequest(settings.target, this))
{
    connect(m_request, &DatabaseRequest::answered, this, [this](int status, const QByteArray &body) {
        // The callback and the query are taken into locals first: done may call ask(), and a
        // request started from there overwrites both members.
        auto done = std::move(m_done);
        m_done = nullptr;
        const QString query = m_query;
        if (status >= 200 && status < 300) {
            // A request of several statements that the database did not run
            // (a database it does not hold, say) says only "not executed":
            // the first statement alone tells why.
            QList<QJsonObject> unused;
            QString error;
            if (query.contains(QLatin1Char(';')) && !rows(body, 0, &unused, &error)
                && error == QLatin1String("not executed")) {
                const QString first = query.left(query.indexOf(QLatin1Char(';')));
                // Goes to the front so that the reason comes before the answers of other jobs, and
                // past the maxWaiting check in ask(). The text is cut at the first semicolon, so
                // this job holds none and cannot end up in this branch again.
                m_waiting.push_front({first, [this](const QByteArray &answer) {
                                          QList<QJsonObject> found;
                                          QString reason;
                                          if (!rows(answer, 0, &found, &reason))
                                              emit failed(tr("the database refused the query: %1").arg(reason));
                                      }});
            } else {
                done(body);
            }
        } else {
            // InfluxDB says why in {"error": "..."}.
            QString reason = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toString();
            // A body that is not InfluxDB's JSON, such as a proxy's error page, is quoted instead,
            // cut to 200 bytes.
            if (reason.isEmpty())
                reason = QString::fromUtf8(body.left(200)).trimmed();
            emit failed(status >= 500 ? tr("the database failed: %1 %2").arg(status).arg(reason)
                                      : tr("the database refused the query: %1 %2").arg(status).arg(reason));
        }
        sendNext();
    });
    // No answer came, so the callback is dropped uncalled and failed() is all the caller hears.
    // The queue goes on: with the database down, each waiting job is still tried and fails with
    // its own signal.
    connect(m_request, &DatabaseRequest::failed, this, [this](const QString &reason) {
        m_done = nullptr;
        const DatabaseRequest::Target &t = m_settings.target;
        const QString where = t.socketPath.isEmpty() ? QStringLiteral("%1:%2").arg(t.host).arg(t.port)
                                                     : t.socketPath;
        emit failed(tr("the database at %1 does not answer: %2").arg(where, reason));
        sendNext();
    });
}

QString HealthHistory::literal(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; done second, this would double the ones put before the quotes. a'b
    // becomes 'a\'b'.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

void HealthHistory::ask(const QString &query, std::function<void(const QByteArray &)> done)
{
    // The request under way is not in m_waiting, so up to 65 can be pending. A refused job's
    // callback is never called.
    if (int(m_waiting.size()) >= maxWaiting) {
        emit failed(tr("the database is asked too much at once: a request was left out"));
        return;
    }
    m_waiting.push_back({query, std::move(done)});
    sendNext();
}

void HealthHistory::sendNext()
{
    // Called after each new job and each finished request; whichever comes while a request is
    // active changes nothing, and the end of that request calls again.
    if (m_request->isActive() || m_waiting.empty())
        return;
    Job job = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_done = std::move(job.done);
    m_query = job.query;
    // epoch=ms makes the server give times as numbers of milliseconds, which rows() passes on as
    // utc_ms. The query is percent-encoded in the form body, or an & or + in it would be read as
    // form syntax.
    const QByteArray path = "/query?db=" + QUrl::toPercentEncoding(m_settings.database) + "&epoch=ms";
    m_request->post(path, "application/x-www-form-urlencoded", "q=" + QUrl::toPercentEncoding(job.query),
        m_settings.timeoutMs, m_settings.maxAnswerBytes);
}

bool HealthHistory::rows(const QByteArray &answer, int statement, QList<QJsonObject> *rows,
    QString *error)
{
    // Rows are appended only on the path that returns true, so after a failure the list is empty.
    rows->clear();
    QJsonParseError parseError;
    const QJsonObject root = QJsonDocument::fromJson(answer, &parseError).object();
    if (parseError.error != QJsonParseError::NoError) {
        *error = QObject::tr("the database's answer is no JSON: %1").arg(parseError.errorString());
        return false;
    }
    if (root.contains(QLatin1String("error"))) {
        *error = root.value(QLatin1String("error")).toString();
        return false;
    }
    const QJsonArray results = root.value(QLatin1String("results")).toArray();
    for (const QJsonValue &resultValue : results) {
        const QJsonObject result = resultValue.toObject();
        // Statements are numbered from 0 within their request. A result without a number reads as
        // -1 and matches none.
        if (result.value(QLatin1String("statement_id")).toInt(-1) != statement)
            continue;
        if (result.contains(QLatin1String("error"))) {
            *error = result.value(QLatin1String("error")).toString();
            return false;
        }
        for (const QJsonValue &seriesValue : result.value(QLatin1String("series")).toArray()) {
            const QJsonObject series = seriesValue.toObject();
            const QJsonArray columns = series.value(QLatin1String("columns")).toArray();
            const QJsonObject tags = series.value(QLatin1String("tags")).toObject();
            for (const QJsonValue &rowValue : series.value(QLatin1String("values")).toArray()) {
                const QJsonArray values = rowValue.toArray();
                // Each row starts from the series' tags, since GROUP BY moves these out of the
                // columns. With tags robot a and motor 3, columns time and last, and values 1700
                // and 2.5, the row is robot a, motor 3, utc_ms 1700, last 2.5.
                QJsonObject row = tags;
                for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
                    const QString column = columns[i].toString();
                    row.insert(column == QLatin1String("time") ? QStringLiteral("utc_ms") : column, values[i]);
                }
                rows->append(row);
            }
        }
        return true;
    }
    // A statement that found nothing has no series; one not answered at all
    // is an error.
    *error = QObject::tr("the database did not answer statement %1").arg(statement);
    return false;
}

// With a date, one round of queries is enough. Without one, a first query finds the last tuning of
// each motor, and its callback starts the baseline queries, so baselineRead() comes only after two
// answers.
void HealthHistory::readBaselines(const QList<Motor> &motors, std::optional<qint64> sinceUtcMs)
{
    if (motors.isEmpty())
        return;
    if (sinceUtcMs) {
        readBaselinesAfter(motors, QList<qint64>(motors.size(), *sinceUtcMs), HealthBaseline::Since::Date);
        return;
    }
    // The last tuning of each motor: its last PID command.
    ask(QStringLiteral("SELECT last(\"kp\") FROM \"command\" WHERE \"name\" = 'PID' GROUP BY \"robot\", \"motor\""),
        [this, motors](const QByteArray &answer) {
            QList<QJsonObject> found;
            QString error;
            if (!rows(answer, 0, &found, &error)) {
                emit failed(tr("the database refused the query: %1").arg(error));
                return;
            }
            std::map<Motor, qint64> tuned;
            for (const QJsonObject &row : found) {
                // Tag values arrive as strings, so the motor goes through toString() before
                // toInt(). The row's time is that of the command last() picked, hence the time of
                // the tuning.
                tuned[{row.value(QLatin1String("robot")).toString(),
                    row.value(QLatin1String("motor")).toString().toInt()}]
                    = qint64(row.value(QLatin1String("utc_ms")).toDouble());
            }
            // The query covers every robot in the database, but only the motors asked for are
            // looked up. tunedMotors and since grow together and must keep the same order, as
            // readBaselinesAfter() pairs them by index.
            QList<Motor> tunedMotors, untuned;
            QList<qint64> since;
            for (const Motor &motor : motors) {
                const auto at = tuned.find(motor);
                if (at == tuned.end()) {
                    untuned.append(motor);
                } else {
                    tunedMotors.append(motor);
                    since.append(at->second);
                }
            }
            if (!tunedMotors.isEmpty())
                readBaselinesAfter(tunedMotors, since, HealthBaseline::Since::Tuning);
            if (!untuned.isEmpty())
                readBaselinesAfter(untuned, QList<qint64>(untuned.size(), -1), HealthBaseline::Since::FirstRecord);
        });
}

// Splits the motors into requests of at most 64 statements: 150 motors make 64, 64 and 22.
// statement is called at once, take only when an answer arrives, so it is copied into the callback
// and must not refer to the caller's locals.
void HealthHistory::askPerMotor(const QList<Motor> &motors,
    const std::function<QString(qsizetype)> &statement,
    const std::function<void(qsizetype, const QList<QJsonObject> &)> &take)
{
    // A request of a few dozen statements at a time.
    constexpr qsizetype perRequest = 64;
    for (qsizetype first = 0; first < motors.size(); first += perRequest) {
        const qsizetype count = std::min(perRequest, motors.size() - first);
        QStringList statements;
        for (qsizetype i = first; i < first + count; ++i)
            statements.append(statement(i));
        ask(statements.join(QStringLiteral("; ")), [this, first, count, take](const QByteArray &answer) {
            for (qsizetype i = 0; i < count; ++i) {
                QList<QJsonObject> found;
                QString error;
                // The first failing statement ends its own request's rows; motors before it were
                // already taken, and the other requests are not affected.
                if (!rows(answer, int(i), &found, &error)) {
                    emit failed(tr("the database refused the query: %1").arg(error));
                    return;
                }
                // Statement numbers restart in each request, so the offset is added back:
                // statement 5 of the third request is motor 128 + 5 = 133.
                take(first + i, found);
            }
        });
    }
}

void HealthHistory::readBaselinesAfter(const QList<Motor> &motors, const QList<qint64> &since,
    HealthBaseline::Since kind)
{
    auto statement = [motors, since](qsizetype i) {
        QString text = QStringLiteral("SELECT * FROM \"health\" WHERE %1 AND \"identified\" = true "
                                      "AND \"model_fits\" = true")
                           .arg(motorCondition(motors[i]));
        // A negative since means no lower bound. The comparison is strict, so a point at the very
        // millisecond of the tuning does not count.
        if (since[i] >= 0)
            text += QStringLiteral(" AND time > %1ms").arg(since[i]);
        // Oldest first, so the limit keeps the identifications nearest after the start; later ones
        // cannot shift a full baseline.
        return text + QStringLiteral(" ORDER BY time ASC LIMIT %1").arg(HealthMargins::baselineIdentifications);
    };
    askPerMotor(motors, statement, [this, motors, since, kind](qsizetype i, const QList<QJsonObject> &found) {
        HealthBaseline baseline;
        baseline.since = kind;
        baseline.sinceUtcMs = since[i];
        for (const QJsonObject &row : found) {
            HealthReport report;
            if (HealthReport::fromObject(row, &report))
                baseline.reports.append(report);
        }
        // The signal goes out for an empty baseline as well, with the note telling why, so the
        // receiver can tell it from one still being read.
        if (baseline.reports.isEmpty()) {
            baseline.note = kind == HealthBaseline::Since::Tuning
                ? tr("no baseline yet: no fitting identification after the tuning at %1")
                      .arg(HealthReport::timeText(since[i]))
                : kind == HealthBaseline::Since::Date
                ? tr("no baseline: no fitting identification after %1").arg(HealthReport::timeText(since[i]))
                : tr("no baseline yet: the database holds no fitting identification");
        }
        emit baselineRead(motors[i].first, motors[i].second, baseline);
    });
}

void HealthHistory::readLatest(const QList<Motor> &motors)
{
    auto statement = [motors](qsizetype i) {
        return QStringLiteral("SELECT * FROM \"health\" WHERE %1 AND \"identified\" = true "
                              "ORDER BY time DESC LIMIT 1")
            .arg(motorCondition(motors[i]));
    };
    // A motor without a readable identification gives no signal at all, unlike
    // readBaselinesAfter().
    askPerMotor(motors, statement, [this](qsizetype, const QList<QJsonObject> &found) {
        HealthReport report;
        if (!found.isEmpty() && HealthReport::fromObject(found.first(), &report))
            emit latestRead(report);
    });
}

void HealthHistory::readHistory(const QString &robot, int motor, qint64 fromUtcMs)
{
    const QString condition = motorCondition({robot, motor});
    // Newest first, so that the limits drop the oldest points. There is no condition on
    // identified, so refusals are part of the history. kp is selected only because InfluxQL needs
    // a field in SELECT; just the time of each tuning is used.
    const QString query = QStringLiteral("SELECT * FROM \"health\" WHERE %1 AND time >= %2ms ORDER BY time DESC "
                                         "LIMIT %3; SELECT \"kp\" FROM \"command\" WHERE %1 AND \"name\" = 'PID' "
                                         "AND time >= %2ms ORDER BY time DESC LIMIT %4")
                              .arg(condition)
                              .arg(fromUtcMs)
                              .arg(historyPoints)
                              .arg(historyTunings);
    ask(query, [this, robot, motor](const QByteArray &answer) {
        QList<QJsonObject> points, tunings;
        QString error;
        // Both statements must succeed, or no history is sent: points without their tunings would
        // look like a motor never tuned.
        if (!rows(answer, 0, &points, &error) || !rows(answer, 1, &tunings, &error)) {
            emit failed(tr("the database refused the query: %1").arg(error));
            return;
        }
        QList<HealthReport> reports;
        // Read backwards to undo the descending order, so reports and tunings are both emitted
        // oldest first.
        for (auto row = points.crbegin(); row != points.crend(); ++row) {
            HealthReport report;
            if (HealthReport::fromObject(*row, &report))
                reports.append(report);
        }
        QList<qint64> tuned;
        for (auto row = tunings.crbegin(); row != tunings.crend(); ++row)
            tuned.append(qint64(row->value(QLatin1String("utc_ms")).toDouble()));
        emit historyRead(robot, motor, reports, tuned);
    });
}

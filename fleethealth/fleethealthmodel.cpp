/*
 * Keeps one row per robot and motor and judges its identified figures against the fleet's median
 * and the motor's own baseline. take() files reports into sorted entries, setBaseline() adds the
 * baseline, and setNow() supplies the time by which ages are reckoned. Judgements are not stored:
 * data(), tooltip() and departures() call judgement(), which works them out anew from the entries.
 * A new report or a new time can therefore alter the flags of other rows, and both announce the
 * whole table as changed.
 */
#include "fleethealthmodel.h"

#include "boardvalues.h"
#include "fleettopics.h"
#include "healthmargins.h"


#include <algorithm>
#include <cmath>

namespace {

// Relies on the figure columns standing side by side in the order of HealthFigure's values, the
// gain first. Call it for columns that isFigureColumn() accepts.
constexpr HealthFigure columnFigure(int column)
{
    return HealthFigure(column - FleetHealthModel::GainColumn);
}

bool isFigureColumn(int column)
{
    return column >= FleetHealthModel::GainColumn && column <= FleetHealthModel::DeadTimeColumn;
}

QString number(double v, int decimals)
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("?");
}

// The decimals that show v with digits significant ones.
int decimalsFor(double v, int digits = 3)
{
    // Zero and non-finite values have no usable logarithm, so they get one decimal.
    if (!std::isfinite(v) || v == 0)
        return 1;
    // For three digits, 12.34 has a floored logarithm of 1 and gets 1 decimal (12.3); 0.0123 has
    // -2 and gets 4; 1234 would get -1, which is raised to 0.
    return std::clamp(digits - 1 - int(std::floor(std::log10(std::fabs(v)))), 0, 4);
}

} // namespace

// Until another note is set, this text is the verdict against the baseline for motors that have
// none.
FleetHealthModel::FleetHealthModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_baselineNote(tr("no database set: no baseline"))
{
}

// Reports may come late or out of order, so their own times decide what is kept. An invalid robot
// label or motor number is ignored without a row being made.
void FleetHealthModel::take(const HealthReport &report)
{
    if (!FleetTopics::isValidLabel(report.robot) || report.motor < 0
        || report.motor >= Board::motorCount)
        return;
    // The entries are sorted by robot, then motor. The search gives either the motor's entry or
    // the place where a new one keeps that order, which is also the row number announced to the
    // views.
    auto at = std::lower_bound(m_entries.begin(), m_entries.end(), report,
        [](const Entry &e, const HealthReport &r) {
            return e.robot != r.robot ? e.robot < r.robot : e.motor < r.motor;
        });
    if (at == m_entries.end() || at->robot != report.robot || at->motor != report.motor) {
        const int row = int(at - m_entries.begin());
        beginInsertRows(QModelIndex(), row, row);
        Entry entry;
        entry.robot = report.robot;
        entry.motor = report.motor;
        // The insertion may move the entries in memory, so the iterator it returns replaces the
        // old one.
        at = m_entries.insert(at, entry);
        endInsertRows();
    }
    Entry &entry = *at;
    // -1 stands for no report of that kind.
    const qint64 newest = std::max(entry.identification ? entry.identification->utcMs : -1,
        entry.refusal ? entry.refusal->utcMs : -1);
    if (report.identified) {
        // Compared with the last identification alone, not with the refusal. With figures from
        // time 100 and a refusal from 200, an identification from 150 arriving late still replaces
        // the figures, and the refusal stays because it is newer.
        if (entry.identification && report.utcMs < entry.identification->utcMs)
            return;
        entry.identification = report;
        if (entry.refusal && entry.refusal->utcMs <= report.utcMs)
            entry.refusal.reset();
    } else {
        // A refusal older than anything held tells nothing new. One that is taken leaves the
        // earlier figures in place, so a kept refusal is never older than the identification
        // beside it.
        if (report.utcMs < newest)
            return;
        entry.refusal = report;
    }
    // The fleet's medians of this motor number may have moved: every row.
    changedAll();
}

void FleetHealthModel::setBaseline(const QString &robot, int motor, const HealthBaseline &baseline)
{
    // The motor must already have a row from take(); otherwise the baseline is dropped.
    const int row = rowOf(robot, motor);
    if (row < 0)
        return;
    m_entries[row].baseline = baseline;
    // Baselines do not enter the fleet's medians, so no other row changes.
    emit dataChanged(index(row, GainColumn), index(row, DeadTimeColumn));
}

void FleetHealthModel::clearBaselines(const QString &note)
{
    for (Entry &entry : m_entries)
        entry.baseline.reset();
    // Emptied so that setBaselineNote() sees a change even when it is given the same non-empty
    // note again, and tells the views that the baselines are gone.
    m_baselineNote.clear();
    setBaselineNote(note);
}

void FleetHealthModel::setBaselineNote(const QString &note)
{
    if (m_baselineNote == note)
        return;
    m_baselineNote = note;
    changedAll();
}

QList<QPair<QString, int>> FleetHealthModel::refusedWithoutFigures() const
{
    QList<QPair<QString, int>> motors;
    for (const Entry &entry : m_entries) {
        // A motor refused after a successful identification is left out, as it still has figures
        // to show.
        if (entry.refusal && !entry.identification)
            motors.append({entry.robot, entry.motor});
    }
    return motors;
}

void FleetHealthModel::setNow(qint64 utcMs)
{
    if (m_nowMs == utcMs)
        return;
    m_nowMs = utcMs;
    // A figure growing old leaves the medians.
    changedAll();
}

QString FleetHealthModel::robotAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries[row].robot : QString();
}

int FleetHealthModel::motorAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries[row].motor : -1;
}

int FleetHealthModel::rowOf(const QString &robot, int motor) const
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries[row].robot == robot && m_entries[row].motor == motor)
            return row;
    }
    return -1;
}

std::optional<HealthReport> FleetHealthModel::identification(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return std::nullopt;
    return m_entries[row].identification;
}

std::optional<HealthBaseline> FleetHealthModel::baseline(int row) const
{
    if (row < 0 || row >= m_entries.size())
        return std::nullopt;
    return m_entries[row].baseline;
}

bool FleetHealthModel::isOld(const HealthReport &report) const
{
    // Exactly oldAfterMs is not yet old, nor is a report whose time lies ahead of m_nowMs.
    return m_nowMs - report.utcMs > HealthMargins::oldAfterMs;
}

// An empty result means the entry may be compared, and guarantees that it holds an identification;
// fleetMedian() and judgement() dereference it on that ground. A later refusal does not bar the
// comparison.
QString FleetHealthModel::notJudged(const Entry &entry) const
{
    if (!entry.identification) {
        return entry.refusal ? tr("not identified: %1").arg(entry.refusal->refusal)
                             : tr("not identified yet");
    }
    if (!entry.identification->modelFits)
        return tr("the model check is doubtful: its figures are not compared");
    if (isOld(*entry.identification)) {
        return tr("identified %1 ago, more than %2 minutes: not compared")
            .arg(ageText(m_nowMs - entry.identification->utcMs))
            .arg(HealthMargins::oldAfterMs / 60000);
    }
    return {};
}

// Takes the same motor number across all robots, the judged robot included. It walks through all
// entries at each call, so judging the whole table costs time that grows with the square of the
// rows.
HealthReference FleetHealthModel::fleetMedian(int motor, HealthFigure figure) const
{
    QList<HealthReport> reports;
    for (const Entry &entry : m_entries) {
        if (entry.motor == motor && notJudged(entry).isEmpty())
            reports.append(*entry.identification);
    }
    return HealthReference::median(reports, figure);
}

FleetHealthModel::Judgement FleetHealthModel::judgement(int row, HealthFigure figure,
    Against against) const
{
    // The early returns below leave the state at its default and give the reason in text.
    Judgement j;
    if (row < 0 || row >= m_entries.size())
        return j;
    const Entry &entry = m_entries[row];
    j.text = notJudged(entry);
    if (!j.text.isEmpty())
        return j;
    const HealthReport &r = *entry.identification;
    const double value = r.value(figure);
    if (!std::isfinite(value)) {
        j.text = tr("not a number");
        return j;
    }
    QString of;
    if (against == Against::Fleet) {
        j.reference = fleetMedian(entry.motor, figure);
        if (j.reference.count < HealthMargins::robotsForMedian) {
            j.text = tr("too few robots for a median (%1, at least %2)")
                         .arg(j.reference.count)
                         .arg(HealthMargins::robotsForMedian);
            return j;
        }
        of = tr("the fleet's median %1 of %2 robots");
    } else {
        // Three cases without a reference: no baseline was set, one was set without reports and
        // brings its own note, or its reports give no value for this figure.
        if (!entry.baseline) {
            j.text = m_baselineNote;
            return j;
        }
        if (entry.baseline->reports.isEmpty()) {
            j.text = entry.baseline->note;
            return j;
        }
        j.reference = HealthReference::median(entry.baseline->reports, figure);
        if (j.reference.count == 0) {
            j.text = tr("no baseline figure");
            return j;
        }
        switch (entry.baseline->since) {
        case HealthBaseline::Since::Tuning:
            // The first two placeholders are filled with themselves, so that they survive this
            // step and take the reference value and the count further down, as in the other texts.
            of = tr("the baseline %1 of %2 identifications after the tuning at %3")
                     .arg(QStringLiteral("%1"), QStringLiteral("%2"), HealthReport::timeText(entry.baseline->sinceUtcMs));
            break;
        case HealthBaseline::Since::Date:
            of = tr("the baseline %1 of %2 identifications after %3")
                     .arg(QStringLiteral("%1"), QStringLiteral("%2"), HealthReport::timeText(entry.baseline->sinceUtcMs));
            break;
        case HealthBaseline::Since::FirstRecord:
            of = tr("the baseline %1 of the first %2 identifications the database holds (no tuning "
                    "recorded)");
            break;
        }
    }
    const HealthReference &ref = j.reference;
    const QString refText = QStringLiteral("%1 %2").arg(number(ref.value, decimalsFor(ref.value)),
        HealthMargins::unit(figure));
    of = of.arg(refText, QString::number(ref.count));
    const HealthMargins::Margin m = HealthMargins::margin(figure);
    // A relative margin is told as a ratio: 12 against 10 reads 1.20 ×. With no relative margin,
    // or a reference of 0 that cannot be divided by, the signed difference is given instead.
    const QString difference = m.relative > 0 && ref.value != 0
        ? tr("%1 × %2").arg(number(value / ref.value, 2), of)
        : tr("%1 %2 from %3").arg(number(value - ref.value, 1), HealthMargins::unit(figure), of);
    // The figure's low and high bounds enter this test but not beyondMargin(). A value beyond the
    // margin whose uncertainty keeps it from departing thus falls to the next branch and counts as
    // within.
    if (HealthMargins::departs(figure, value, r.low(figure), r.high(figure), ref)) {
        j.state = Judgement::State::Departs;
        j.sign = value > ref.value ? 1 : -1;
        j.text = tr("departs: %1").arg(difference);
    } else if (HealthMargins::beyondMargin(figure, value, ref)) {
        j.state = Judgement::State::Within;
        j.text = tr("beyond the margin, but within the figures' uncertainty: %1").arg(difference);
    } else {
        j.state = Judgement::State::Within;
        j.text = tr("within the margin: %1").arg(difference);
    }
    return j;
}

QList<FleetHealthModel::Departure> FleetHealthModel::departures() const
{
    QList<Departure> list;
    for (int row = 0; row < m_entries.size(); ++row) {
        for (const HealthFigure figure : healthFigures) {
            // A figure that departs from both references is listed twice, once for each.
            for (const Against against : {Against::Fleet, Against::Baseline}) {
                const Judgement j = judgement(row, figure, against);
                if (j.state == Judgement::State::Departs)
                    list.append({m_entries[row].robot, m_entries[row].motor, figure, against, j.sign});
            }
        }
    }
    return list;
}

int FleetHealthModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int FleetHealthModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FleetHealthModel::figureText(const HealthReport &r, HealthFigure figure) const
{
    const double v = r.value(figure);
    switch (figure) {
    case HealthFigure::Gain:
    case HealthFigure::TimeConstant: {
        const double u = figure == HealthFigure::Gain ? r.gainUncertainty : r.timeConstantUncertaintyMs;
        // Three significant digits, and the ± to its first one.
        const int decimals = std::max(decimalsFor(v), decimalsFor(u, 1));
        return std::isfinite(u) ? QStringLiteral("%1 ± %2").arg(number(v, decimals), number(u, decimals))
                                : number(v, decimals);
    }
    case HealthFigure::Friction:
        return number(v, 1);
    case HealthFigure::DeadTime:
        // The range is added when both bounds are finite and at least one differs from the value:
        // 20 with bounds 15 and 25 reads 20 (15–25).
        if (std::isfinite(r.deadTimeLowMs) && std::isfinite(r.deadTimeHighMs)
            && (r.deadTimeLowMs != v || r.deadTimeHighMs != v))
            return QStringLiteral("%1 (%2–%3)").arg(number(v, 0), number(r.deadTimeLowMs, 0),
                number(r.deadTimeHighMs, 0));
        return number(v, 0);
    }
    return {};
}

QString FleetHealthModel::tooltip(int row, HealthFigure figure) const
{
    // The row is not checked here; data() has done so before calling.
    const Entry &entry = m_entries[row];
    QStringList lines;
    if (entry.identification) {
        lines.append(QStringLiteral("%1 %2 %3").arg(HealthMargins::figureName(figure),
            figureText(*entry.identification, figure), HealthMargins::unit(figure)));
    }
    lines.append(tr("Against the fleet: %1").arg(judgement(row, figure, Against::Fleet).text));
    lines.append(tr("Against its baseline: %1").arg(judgement(row, figure, Against::Baseline).text));
    lines.append(tr("Margin: %1").arg(HealthMargins::marginText(figure)));
    lines.append(QString());
    lines.append(HealthMargins::describe());
    return lines.join(QLatin1Char('\n'));
}

QVariant FleetHealthModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries[index.row()];
    const int column = index.column();
    const std::optional<HealthReport> &id = entry.identification;
    if (role == FlagRole) {
        if (!isFigureColumn(column))
            return int(Flag::None);
        // The fleet is asked first, so its direction is shown when the baseline departs the other
        // way.
        for (const Against against : {Against::Fleet, Against::Baseline}) {
            const Judgement j = judgement(index.row(), columnFigure(column), against);
            if (j.state == Judgement::State::Departs)
                return int(j.sign > 0 ? Flag::Above : Flag::Below);
        }
        return int(Flag::None);
    }
    if (role == Qt::TextAlignmentRole) {
        if (column == RobotColumn || column == CheckColumn)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role == Qt::DisplayRole) {
        switch (column) {
        case RobotColumn:
            return entry.robot;
        case MotorColumn:
            return entry.motor;
        case NrmseColumn:
            return id ? number(id->nrmse, 3) : QStringLiteral("—");
        case CheckColumn:
            // A refusal still held beside figures came no earlier than they did, hence the word
            // since.
            if (entry.refusal)
                return id ? tr("refused since: %1").arg(entry.refusal->refusal)
                          : tr("refused: %1").arg(entry.refusal->refusal);
            if (!id)
                return QString();
            return id->modelFits ? tr("fits") : tr("doubtful");
        case AgeColumn: {
            // The age belongs to the figures on show; the refusal's age is used when there are
            // none.
            const std::optional<HealthReport> &shown = id ? id : entry.refusal;
            if (!shown)
                return QString();
            const QString age = ageText(m_nowMs - shown->utcMs);
            return isOld(*shown) ? tr("%1, old").arg(age) : age;
        }
        default:
            break;
        }
        if (!isFigureColumn(column))
            return {};
        if (!id)
            return QStringLiteral("—");
        // Asks for the flag through data() itself, so the arrow agrees with what a view gets from
        // FlagRole.
        const Flag flag = Flag(data(index, FlagRole).toInt());
        const QString sign = flag == Flag::Above ? QStringLiteral("▲ ")
            : flag == Flag::Below                ? QStringLiteral("▼ ")
                                                 : QString();
        return sign + figureText(*id, columnFigure(column));
    }
    if (role == Qt::ToolTipRole) {
        if (isFigureColumn(column))
            return tooltip(index.row(), columnFigure(column));
        if (column == CheckColumn) {
            QStringList lines {data(index, Qt::DisplayRole).toString()};
            if (id) {
                lines.append(id->modelFits ? tr("model check: fits") : tr("model check: doubtful"));
                lines += id->warnings;
                lines.append(tr("%1 samples").arg(id->samples));
            }
            if (entry.refusal) {
                lines.append(tr("The newest try (%1 ago) was refused: %2")
                                 .arg(ageText(m_nowMs - entry.refusal->utcMs), entry.refusal->refusal));
                if (id)
                    lines.append(tr("The figures are those of the try before."));
            }
            return lines.join(QLatin1Char('\n'));
        }
        if (column == AgeColumn && (id || entry.refusal)) {
            const HealthReport &shown = id ? *id : *entry.refusal;
            return tr("Reported at %1 by the robot's agent; older than %2 minutes is old")
                .arg(HealthReport::timeText(shown.utcMs))
                .arg(HealthMargins::oldAfterMs / 60000);
        }
        if (column == NrmseColumn)
            return tr("The fit's normalised RMS error: not compared, it says how well the model "
                      "follows the samples, not how the motor is");
    }
    return {};
}

QVariant FleetHealthModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    // Answered before the section is looked at: all columns share the explanation of the margins.
    if (role == Qt::ToolTipRole)
        return HealthMargins::describe();
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case RobotColumn:
        return tr("Robot");
    case MotorColumn:
        return tr("Motor");
    case GainColumn:
        return tr("K (rpm/unit)");
    case TimeConstantColumn:
        return tr("τ (ms)");
    case FrictionColumn:
        return tr("Friction (units)");
    case DeadTimeColumn:
        return tr("Dead time (ms)");
    case NrmseColumn:
        return tr("nrmse");
    case CheckColumn:
        return tr("Model check");
    case AgeColumn:
        return tr("Age");
    }
    return {};
}

QString FleetHealthModel::ageText(qint64 ms)
{
    // A report time ahead of the clock gives a negative age, shown as 0 s. The divisions below
    // round down: 119 s reads 1 min, and 50 h, past the 48 h limit, reads 2 d.
    const qint64 s = std::max<qint64>(0, ms / 1000);
    if (s < 60)
        return tr("%1 s").arg(s);
    if (s < 3600)
        return tr("%1 min").arg(s / 60);
    if (s < 48 * 3600)
        return tr("%1 h").arg(s / 3600);
    return tr("%1 d").arg(s / 86400);
}

void FleetHealthModel::changedAll()
{
    // With no entries there is no last row to name, so nothing is emitted.
    if (!m_entries.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_entries.size()) - 1, ColumnCount - 1));
}

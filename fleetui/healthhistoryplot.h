#ifndef HEALTHHISTORYPLOT_H
#define HEALTHHISTORYPLOT_H

#include "healthreference.h"
#include "healthreport.h"

#include <QList>
#include <QWidget>

#include <array>

// One motor's health over time, as the database holds it: K, τ, friction and
// dead time in four panels, each identification a point with its range (±
// its uncertainty, the dead time's flat range), its tunings as upright lines,
// and its baseline (dashed) and the fleet's median now (dotted) across. A
// doubtful identification is drawn hollow; refusals are counted in the title.
class HealthHistoryPlot : public QWidget
{
    Q_OBJECT

public:
    struct History
    {
        QString robot;
        int motor = -1;
        QList<HealthReport> reports; // oldest first
        QList<qint64> tuningsUtcMs;
        std::array<HealthReference, 4> baseline; // by HealthFigure
        std::array<HealthReference, 4> fleetMedian;
    };

    explicit HealthHistoryPlot(QWidget *parent = nullptr);

    void setHistory(const History &history);
    // Says why there is no history to show (reading, the database's refusal).
    void setMessage(const QString &message);
    const History &history() const { return m_history; }
    QString message() const { return m_message; }
    // The identifications drawn in a figure's panel.
    int pointCount(HealthFigure figure) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawPanel(QPainter &painter, const QRectF &area, HealthFigure figure, qint64 from,
        qint64 to) const;

    History m_history;
    QString m_message;
};

#endif // HEALTHHISTORYPLOT_H

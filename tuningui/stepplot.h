#ifndef STEPPLOT_H
#define STEPPLOT_H

#include <QList>
#include <QPointF>
#include <QWidget>

// A set-point step over time, predicted and measured: the set-points in red
// (the predicted one dashed), the predicted speed in blue over the measured
// speed in broad green, against ms from the step and rpm, with a legend under
// it.
// Draws only; takes no input.
class StepPlot : public QWidget
{
    Q_OBJECT

public:
    explicit StepPlot(QWidget *parent);

    // Curves of (ms from the step, rpm) in ascending time; empty ones are not
    // drawn.
    void setPredicted(const QList<QPointF> &setPoint, const QList<QPointF> &speed);
    void setMeasured(const QList<QPointF> &setPoint, const QList<QPointF> &speed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // What is shown where: the plot's pixels and the (ms, rpm) they show.
    struct Frame
    {
        QRect plot;
        QRectF range;
        QPointF toPixel(const QPointF &p) const;
    };

    // The time shown: from a little before the step until the slower of the
    // responses has settled, with room after it.
    QRectF shownRange() const;
    // The plot inside the widget, leaving room for the tick labels, the unit
    // and the legend.
    QRect plotRect() const;
    qreal lineWidth() const;

    // The steps of a paint, in order.
    void drawNoStep(QPainter &painter, const QRect &plot) const;
    void drawGrid(QPainter &painter, const Frame &frame) const;
    void drawCurves(QPainter &painter, const Frame &frame) const;
    void drawLegend(QPainter &painter, const QRect &plot) const;

    QList<QPointF> m_predictedSetPoint;
    QList<QPointF> m_predictedSpeed;
    QList<QPointF> m_measuredSetPoint;
    QList<QPointF> m_measuredSpeed;
    // Where each speed settles, in ms from the step (StepResponse).
    double m_predictedSettledAt = 0;
    double m_measuredSettledAt = 0;
};

#endif // STEPPLOT_H

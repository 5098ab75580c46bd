#ifndef BODEPLOT_H
#define BODEPLOT_H

#include "bodeanalysis.h"
#include "frequencyresponse.h"

#include <QWidget>

#include <optional>

// A measured frequency response over a logarithmic frequency axis: gain in
// dB above, phase in degrees below. The usable band shaded; the measured
// plant solid within it (faint outside, where it is not usable); the model's
// plant over it; the open loop with the suggested gains, measured and
// modelled; each resonance marked with its frequency. Draws only; takes no
// input. Painted as vectors, so it is as sharp at any device pixel ratio.
class BodePlot : public QWidget
{
    Q_OBJECT

public:
    explicit BodePlot(QWidget *parent);

    void setResponse(const FrequencyResponseEstimate &estimate, const BodeComparison &comparison);
    void clear();
    bool hasResponse() const { return m_estimate.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<FrequencyResponseEstimate> m_estimate;
    BodeComparison m_comparison;
};

#endif // BODEPLOT_H

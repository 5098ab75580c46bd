#ifndef SCOPE_TIMEBINS_H
#define SCOPE_TIMEBINS_H

#include "curvemapping.h"
#include "samplestore.h"

#include <QPointF>
#include <QVector>

#include <algorithm>
#include <deque>

namespace morlan::qt::scope {

// The samples of a curve summarised per sample time, so that a curve which
// moves as a whole at every paint (roll mode: each tick shifts it by a
// fraction of a pixel) maps each sample time once instead of each sample.
//
// Samples of one x (a board's millisecond clock stamps several alike) lie on
// one vertical line of the screen wherever the curve is shifted: the lines
// between them set, in the device column their x falls into, the rows from
// the highest to the lowest, and two of them in a row on the same row add the
// engine's dot. So the lines of a bin's samples set the same pixels as those
// of its first row, its highest, the rows of its dots (each twice), its
// lowest and its last row, in that order, one point after the other; the
// lines into and out of the bin, from and to its first and last row, are
// those of the samples. points() gives that sequence, which a drawing of one
// line per pair of consecutive points draws exactly as it draws the samples,
// at any shift. A bin whose point the decimator would not step into pixels
// itself (off the device) is given as its samples; a run of one x with more
// dot rows than a bin keeps takes several bins.
//
// The bins follow the store by the samples' numbers (SampleStore::
// firstNumber()): samples leaving at the front and arriving at the back cost
// only their own summary. They hold for one mapping of values to rows.
class TimeBins
{
public:
    // Brings the bins up to the store's samples, with rows as `curve` maps
    // them (its x mapping aside).
    void update(const SampleStore &samples, const CurveMapping &curve);
    // The points to draw in the curve's order (from its newest sample back
    // when its step is -1), x mapped by `curve`, written from the start of
    // `buffer`, which grows where it must (and never shrinks, so that no
    // paint fills it first); returns how many. `steps` tells whether the
    // decimator gathers a point's lines into runs itself (a whole device row).
    template <typename Steps>
    qsizetype points(const SampleStore &samples, const CurveMapping &curve, Steps steps,
        QVector<QPointF> &buffer) const;
    void forget();
    qsizetype size() const { return qsizetype(bins.size()); }
    // The points points() gives for bins on the device: what a drawing from
    // the bins costs, against the store's size for its samples.
    qsizetype pointCount() const { return binnedPoints; }

private:
    static constexpr int maxDots = 2;
    struct Bin
    {
        double x = 0.0;
        quint64 first = 0; // the number of its first sample
        int count = 0;
        int firstRow = 0;
        int lastRow = 0;
        int top = 0; // the highest row (the least)
        int bottom = 0;
        int dots[maxDots] = {};
        qint8 dotCount = 0;
        bool raw = false; // given as its samples (an x that is not finite)
    };

    int rowOf(double value) const
    {
        return CurveMapping::row(value, mapping.yOffset, mapping.yScale, mapping.centerY,
            mapping.top, mapping.bottom);
    }
    Bin start(const QPointF &sample, quint64 number) const;
    // Adds a sample to a bin, false when it belongs to the next.
    bool add(Bin &bin, const QPointF &sample) const;
    // Adds sample number `number` at the back.
    void append(const QPointF &sample, quint64 number);
    // The rows a bin is drawn as, in the samples' order, and which of them
    // twice (a dot); how many.
    static int rowsOf(const Bin &bin, int *rows, bool *twice);
    static qsizetype pointsOf(const Bin &bin);
    bool sameRows(const CurveMapping &curve) const;
    void rebuild(const SampleStore &samples);

    std::deque<Bin> bins;
    qsizetype binnedPoints = 0;
    const SampleStore *store = nullptr;
    CurveMapping mapping;
};

template <typename Steps>
qsizetype TimeBins::points(const SampleStore &samples, const CurveMapping &curve, Steps steps,
    QVector<QPointF> &buffer) const
{
    const quint64 firstNumber = samples.firstNumber();
    const bool backward = curve.step < 0;
    // A bin of n samples gives at most 2n points (a dot of two, or up to
    // 4 + 2 * maxDots for four samples or more), or its n samples.
    if (buffer.size() < 2 * samples.size())
        buffer.resize(2 * samples.size());
    QPointF *const start = buffer.data();
    QPointF *p = start;
    // Every row lies between the mapping's top and bottom, and whether a
    // point is stepped is decided along x and along y alone: both rows
    // stepped at the right edge's x, a bin is where its x is.
    const double top = mapping.top;
    const double bottom = mapping.bottom;
    const double right = curve.xOrigin;
    const bool rowsStepped = steps(QPointF(right, top)) && steps(QPointF(right, bottom));
    const auto emitBin = [&](const Bin &b) {
        const double x = curve.xOrigin + (b.x - curve.xFrom) * curve.xScale;
        if (b.raw || !rowsStepped || !steps(QPointF(x, top))) {
            const qsizetype from = qsizetype(b.first - firstNumber);
            for (int k = 0; k < b.count; ++k)
                *p++ = curve.map(samples.at(backward ? from + b.count - 1 - k : from + k));
            return;
        }
        int rows[4 + maxDots];
        bool twice[4 + maxDots];
        const int n = rowsOf(b, rows, twice);
        for (int k = 0; k < n; ++k) {
            const int i = backward ? n - 1 - k : k;
            const QPointF point(x, rows[i]);
            *p++ = point;
            if (twice[i])
                *p++ = point;
        }
    };
    if (backward) {
        for (auto b = bins.rbegin(); b != bins.rend(); ++b)
            emitBin(*b);
    } else {
        for (const Bin &b : bins)
            emitBin(b);
    }
    return p - start;
}

inline int TimeBins::rowsOf(const Bin &b, int *rows, bool *twice)
{
    if (b.count == 1 || b.top == b.bottom) {
        // One sample, or all on one row: a dot.
        rows[0] = b.firstRow;
        twice[0] = b.count > 1;
        return 1;
    }
    // First, highest, the dots' rows (twice each), lowest, last, equal
    // neighbours joined: no pair of equal points but the dots.
    int n = 0;
    const auto push = [&](int row, bool dot) {
        if (n > 0 && rows[n - 1] == row) {
            twice[n - 1] = twice[n - 1] || dot;
        } else {
            rows[n] = row;
            twice[n] = dot;
            ++n;
        }
    };
    push(b.firstRow, false);
    push(b.top, false);
    static_assert(maxDots == 2, "the dots' rows are put in order as two");
    const bool swapped = b.dotCount == 2 && b.dots[1] < b.dots[0];
    for (int d = 0; d < b.dotCount; ++d)
        push(b.dots[swapped ? 1 - d : d], true);
    push(b.bottom, false);
    push(b.lastRow, false);
    return n;
}

} // namespace morlan::qt::scope

#endif // SCOPE_TIMEBINS_H

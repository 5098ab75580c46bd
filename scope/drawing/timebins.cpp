#include "timebins.h"

#include <cmath>

namespace morlan::qt::scope {

bool TimeBins::sameRows(const CurveMapping &curve) const
{
    return curve.yOffset == mapping.yOffset && curve.yScale == mapping.yScale
        && curve.centerY == mapping.centerY && curve.top == mapping.top
        && curve.bottom == mapping.bottom;
}

TimeBins::Bin TimeBins::start(const QPointF &sample, quint64 number) const
{
    Bin b;
    b.x = sample.x();
    b.first = number;
    b.count = 1;
    b.firstRow = b.lastRow = b.top = b.bottom = rowOf(sample.y());
    // An x that is not finite is drawn as its samples, which draw nothing.
    b.raw = !std::isfinite(b.x);
    return b;
}

bool TimeBins::add(Bin &b, const QPointF &sample) const
{
    if (b.raw || !(sample.x() == b.x))
        return false;
    const int row = rowOf(sample.y());
    if (row == b.lastRow
        && std::find(b.dots, b.dots + b.dotCount, row) == b.dots + b.dotCount) {
        // Two in a row on one row: the engine's dot. Beyond the dots kept,
        // a bin of the same x follows, its first point the same as this
        // one's last: the dot between them is the same.
        if (b.dotCount == maxDots)
            return false;
        b.dots[b.dotCount++] = row;
    }
    ++b.count;
    b.lastRow = row;
    b.top = std::min(b.top, row);
    b.bottom = std::max(b.bottom, row);
    return true;
}

qsizetype TimeBins::pointsOf(const Bin &b)
{
    int rows[4 + maxDots];
    bool twice[4 + maxDots];
    const int n = rowsOf(b, rows, twice);
    qsizetype points = n;
    for (int i = 0; i < n; ++i)
        points += twice[i] ? 1 : 0;
    return b.raw ? b.count : points;
}

void TimeBins::append(const QPointF &sample, quint64 number)
{
    if (!bins.empty()) {
        Bin &last = bins.back();
        const qsizetype before = pointsOf(last);
        if (add(last, sample)) {
            binnedPoints += pointsOf(last) - before;
            return;
        }
    }
    bins.push_back(start(sample, number));
    binnedPoints += pointsOf(bins.back());
}

void TimeBins::forget()
{
    bins.clear();
    binnedPoints = 0;
    store = nullptr;
}

void TimeBins::rebuild(const SampleStore &samples)
{
    bins.clear();
    binnedPoints = 0;
    const quint64 first = samples.firstNumber();
    for (qsizetype i = 0; i < samples.size(); ++i)
        append(samples.at(i), first + quint64(i));
}

void TimeBins::update(const SampleStore &samples, const CurveMapping &curve)
{
    if (store != &samples || !sameRows(curve)) {
        store = &samples;
        mapping = curve;
        mapping.first = nullptr;
        rebuild(samples);
        return;
    }
    const quint64 first = samples.firstNumber();
    const quint64 end = first + quint64(samples.size());
    // Samples gone at the front: their bins go, a bin left in part is
    // summarised again from what is left of it.
    while (!bins.empty() && bins.front().first + quint64(bins.front().count) <= first) {
        binnedPoints -= pointsOf(bins.front());
        bins.pop_front();
    }
    if (!bins.empty() && bins.front().first < first) {
        const quint64 binEnd = bins.front().first + quint64(bins.front().count);
        binnedPoints -= pointsOf(bins.front());
        bins.pop_front();
        // Its samples again, in as many bins of the same x as they take.
        std::deque<Bin> again;
        for (quint64 n = first; n < binEnd && n < end; ++n) {
            const QPointF &s = samples.at(qsizetype(n - first));
            if (again.empty() || !add(again.back(), s))
                again.push_back(start(s, n));
        }
        for (const Bin &b : again)
            binnedPoints += pointsOf(b);
        bins.insert(bins.begin(), again.begin(), again.end());
    }
    // Only ever the same store's samples, joined without a gap.
    if (!bins.empty()) {
        const Bin &last = bins.back();
        const quint64 lastEnd = last.first + quint64(last.count);
        if (bins.front().first != first || lastEnd > end
            || !(samples.at(qsizetype(lastEnd - 1 - first)).x() == last.x || last.raw)) {
            rebuild(samples);
            return;
        }
    }
    quint64 n = bins.empty() ? first : bins.back().first + quint64(bins.back().count);
    for (; n < end; ++n)
        append(samples.at(qsizetype(n - first)), n);
}

} // namespace morlan::qt::scope

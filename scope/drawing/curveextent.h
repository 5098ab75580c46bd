#ifndef SCOPE_CURVEEXTENT_H
#define SCOPE_CURVEEXTENT_H

#include <QRect>
#include <QRegion>
#include <QVector>

namespace morlan::qt::scope {

// The device rows that a picture's curves cover, per band of 16 device
// columns: what a redraw for new samples alone can have changed, with what
// the last one covered, since the grid, markers, reference and cursors stay
// where they were. Not valid where a curve went through the painter other
// than as a few lines of known ends.
class CurveExtent
{
public:
    static constexpr int bandShift = 4;

    // Empty and valid, for a picture of this size in device pixels.
    void reset(int width, int height);
    void invalidate() { valid = false; }
    bool isValid() const { return valid; }

    void addColumn(int column, int top, int bottom);
    void addRow(int row, int left, int right);
    void addRect(const QRectF &device);

    // The widget's area, at `ratio` device pixels to a pixel, that holds what
    // this extent or `other` covers; false (and nothing) unless both are
    // valid and of one picture size.
    bool unitedWith(const CurveExtent &other, double ratio, QRegion *region) const;

private:
    QVector<int> tops;
    QVector<int> bottoms;
    int deviceWidth = 0;
    int deviceHeight = 0;
    bool valid = false;
};

} // namespace morlan::qt::scope

#endif // SCOPE_CURVEEXTENT_H

#ifndef SEGMENTLINES_H
#define SEGMENTLINES_H

#include "channel.h"

#include <QPainter>
#include <QRect>

// A channel's curve as it is defined, the reference for the drawing the View
// does: each segment with its own drawLine, in roll or sweep mode, with the
// closing lines. `xPixelsPerUnit` and `mapY` map x and a value to the screen as
// the View does.
template<typename MapY>
void drawSegmentLines(QPainter &painter, const QRect &plot, const morlan::qt::scope::Channel &c,
                      double xPixelsPerUnit, bool roll, MapY mapY)
{
    const auto &s = c.samples;
    if (s.isEmpty())
        return;
    const int zeroY = mapY(0.0);
    auto at = [&](qsizetype k) {
        const double x = roll ? plot.right() - (s.last().x() - s.at(k).x()) * xPixelsPerUnit
                              : plot.left() + (s.at(k).x() - s.first().x()) * xPixelsPerUnit;
        return QPointF(x, mapY(s.at(k).y()));
    };
    if (roll) {
        QPointF p = at(s.size() - 1);
        for (qsizetype k = s.size() - 2; k >= 0; --k) {
            const QPointF q = at(k);
            painter.drawLine(p, q);
            p = q;
        }
        painter.drawLine(p, QPointF(p.x(), zeroY));
        painter.drawLine(QPointF(p.x(), zeroY), QPointF(plot.left(), zeroY));
        return;
    }
    QPointF p = at(0);
    for (qsizetype k = 1; k < s.size(); ++k) {
        const QPointF q = at(k);
        if (q.x() > plot.right())
            return; // a sweep stops at the right edge, without closing lines
        painter.drawLine(p, q);
        p = q;
    }
    painter.drawLine(p, QPointF(p.x(), zeroY));
    painter.drawLine(QPointF(p.x(), zeroY), QPointF(plot.right(), zeroY));
}

// The grid as it is defined, the reference for the one the View writes: nine
// lines each way across the plot (between its ten divisions) and its frame,
// in the painter's pen.
inline void drawGridLines(QPainter &painter, const QRect &plot)
{
    constexpr int divisions = morlan::qt::scope::Channel::divisions;
    // The vertical ones first: where a brush's colour depends on the span
    // that is filled, a crossing takes the colour of the line drawn last.
    for (int i = 1; i < divisions; ++i) {
        const int x = plot.left() + (plot.width() * i) / divisions;
        painter.drawLine(x, plot.top(), x, plot.bottom());
    }
    for (int j = 1; j < divisions; ++j) {
        const int y = plot.bottom() - (j * plot.height()) / divisions;
        painter.drawLine(plot.left(), y, plot.right(), y);
    }
    painter.drawRect(plot);
}

#endif // SEGMENTLINES_H

/*
 * Paints three icons as vector shapes, each function handing drawnIcon a lambda that gets a
 * painter and a size. Every measure is a fraction of that size, so the proportions hold at any
 * resolution.
 */
#include "toolbaricons.h"

#include "drawnicon.h"

#include <QPainter>
#include <QPainterPath>

QIcon recordIcon(bool recording)
{
    return drawnIcon([recording](QPainter &painter, int size) {
        const QColor red(0xd0, 0x1f, 0x1f);
        // At size 32 the margin is 4, so the dot spans 4 to 28.
        const qreal ring = size / 8.0;
        const QRectF dot = QRectF(0, 0, size, size).adjusted(ring, ring, -ring, -ring);
        if (recording) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(red);
            painter.drawEllipse(dot);
        } else {
            painter.setPen(QPen(red, ring));
            painter.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so the ellipse is drawn in by half the pen's width: at
            // size 32 it runs from 6 to 26 and its outer edge meets 4 and 28, the same outline as
            // the dot.
            painter.drawEllipse(dot.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        }
    });
}

QIcon tuneIcon()
{
    return drawnIcon([](QPainter &painter, int size) {
        const qreal pen = size / 12.0;
        // Painter y grows downwards, so the lower level has the larger value.
        const qreal low = size * 0.8;
        const qreal high = size * 0.25;
        const qreal stepAt = size * 0.3;
        QPainterPath step(QPointF(pen, low));
        step.lineTo(stepAt, low);
        step.lineTo(stepAt, high);
        step.lineTo(size - pen, high);
        painter.strokePath(step, QPen(QColor(0xd0, 0x1f, 0x1f), pen));
        QPainterPath response(QPointF(pen, low));
        response.lineTo(stepAt, low);
        // The second control point lies at the end point's height, so the curve arrives level,
        // without overshoot.
        response.cubicTo(stepAt + size * 0.15, high, stepAt + size * 0.3, high, size - pen, high);
        painter.strokePath(response, QPen(QColor(0x10, 0x90, 0x30), pen));
    });
}

QIcon monitorAllIcon()
{
    return drawnIcon([](QPainter &painter, int size) {
        const qreal cell = size / 2.0;
        // At size 32 a cell is 16 and the gap 2 on each side: squares of 12, with 4 between
        // neighbours.
        const qreal gap = size / 16.0;
        for (const QPointF corner :
            {QPointF(0, 0), QPointF(cell, 0), QPointF(0, cell), QPointF(cell, cell)}) {
            painter.fillRect(
                QRectF(corner + QPointF(gap, gap), QSizeF(cell - 2 * gap, cell - 2 * gap)),
                Qt::green);
        }
    });
}

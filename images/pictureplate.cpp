/*
 * Works out the rectangle a label's picture occupies and, when the palette is dark, fills a light
 * rounded plate there.
 */
#include "pictureplate.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStyle>

bool isDarkPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255: 127 counts as dark, 128 as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QRect labelPictureRect(const QLabel &label, const QSize &size)
{
    const Qt::LayoutDirection direction = label.layoutDirection();
    return QStyle::alignedRect(direction, QStyle::visualAlignment(direction, label.alignment()),
        size, label.contentsRect());
}

void paintPicturePlate(QPainter &painter, const QRect &pictureRect, const QPalette &palette)
{
    if (!isDarkPalette(palette))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
    // A 32 by 32 picture gets a 34 by 34 plate.
    painter.drawRoundedRect(QRectF(pictureRect).adjusted(-1, -1, 1, 1), 3, 3);
    painter.restore();
}

#ifndef PICTUREPLATE_H
#define PICTUREPLATE_H

#include <QRect>

class QLabel;
class QPainter;
class QPalette;

// Whether a palette's window colour is dark (a dark desktop theme).
bool isDarkPalette(const QPalette &palette);

// Where a label puts a picture of this size: aligned in its contents.
QRect labelPictureRect(const QLabel &label, const QSize &size);

// The pictures are drawn for a light window: black lines and texts, a dark
// wire. Under a dark palette a picture stands on a light plate, painted here
// under pictureRect before the picture; under a light one nothing is painted.
void paintPicturePlate(QPainter &painter, const QRect &pictureRect, const QPalette &palette);

#endif // PICTUREPLATE_H

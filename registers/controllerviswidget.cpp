/*
 * Turns a control mode and a board type into the name of a picture resource and paints that
 * picture, shrunk when the label is too small. Mode and board type arrive separately; both are
 * kept, so a change of either picks the picture again.
 */
#include "controllerviswidget.h"

#include "boardvalues.h"
#include "pictureplate.h"

#include <QPainter>
#include <QPixmap>

ControllerVisWidget::ControllerVisWidget(QWidget *parent)
    : QLabel(parent)
    , isQX44(false)
    , state(Board::InternalController)
{
    controllerStateChanged(state);
}

void ControllerVisWidget::controllerStateChanged(uint state)
{
    this->state = state;

    QString name;
    switch (state) {
    case Board::InternalController:
        name = QStringLiteral("controller_int");
        break;
    case Board::ExternalController:
        name = QStringLiteral("controller_ext");
        break;
    case Board::SetPointProportional:
        name = QStringLiteral("controller_ssptou");
        break;
    default:
        // An unknown mode has no picture: keep showing the last one.
        return;
    }
    // For example, the external controller on a QX44 gives :/images/controller_ext_qx44.png.
    if (isQX44)
        name += QStringLiteral("_qx44");
    setPixmap(QPixmap(QStringLiteral(":/images/%1.png").arg(name)));
}

void ControllerVisWidget::on_qxboardConnected(int type)
{
    isQX44 = (type == Board::QX44);
    controllerStateChanged(state);
}

QSize ControllerVisWidget::minimumSizeHint() const
{
    // Lets a layout squeeze the label below its picture's size, which is what brings paintEvent to
    // its scaled branch.
    return QLabel::minimumSizeHint() / 2;
}

void ControllerVisWidget::paintEvent(QPaintEvent *event)
{
    const QPixmap picture = pixmap();
    // In device-independent pixels, the unit of contentsRect(), so that a high-resolution picture
    // is not taken for too large.
    const QSize natural = picture.deviceIndependentSize().toSize();
    const QSize room = contentsRect().size();
    if (natural.width() <= room.width() && natural.height() <= room.height()) {
        if (isDarkPalette(palette())) {
            // This painter must be gone before QLabel::paintEvent opens its own on the same
            // widget; the block ends it in time.
            QPainter painter(this);
            paintPicturePlate(painter, labelPictureRect(*this, natural), palette());
        }
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 400 by 300 picture in a room of 200 by 200 is drawn at 200 by 150.
    const QRect shown = labelPictureRect(*this, natural.scaled(room, Qt::KeepAspectRatio));
    paintPicturePlate(painter, shown, palette());
    painter.drawPixmap(shown, picture);
}

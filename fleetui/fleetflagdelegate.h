#ifndef FLEETFLAGDELEGATE_H
#define FLEETFLAGDELEGATE_H

#include <QStyledItemDelegate>

// Paints a flagged figure of the fleet's health table (the model's flagRole)
// on a warm background with its text in bold, the colours taken from the
// view's palette so that they read under a light and a dark palette alike;
// the sign (▲ or ▼) is the model's text, so a flag does not rest on colour.
class FleetFlagDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The flagged cell's background and text under palette.
    static QColor flagBackground(const QPalette &palette);
    static QColor flagText(const QPalette &palette);

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

#endif // FLEETFLAGDELEGATE_H

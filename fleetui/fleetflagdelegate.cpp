/*
 * Restyles a table cell whose flag is set while the view prepares its paint options. Both colours
 * switch on the same test of the palette, so text and background stay a matching pair.
 */
#include "fleetflagdelegate.h"

#include "fleethealthmodel.h"
#include "themecolors.h"

using namespace morlan::qt::scope;

QColor FleetFlagDelegate::flagBackground(const QPalette &palette)
{
    return ThemeColors::isDark(palette) ? QColor(0x7a, 0x1f, 0x1a) : QColor(0xff, 0xd6, 0xcc);
}

QColor FleetFlagDelegate::flagText(const QPalette &palette)
{
    return ThemeColors::isDark(palette) ? QColor(0xff, 0xff, 0xff) : QColor(0x5c, 0x0b, 0x00);
}

void FleetFlagDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    // The base class fills the option from the model first; run later, it could overwrite the
    // flag's background.
    QStyledItemDelegate::initStyleOption(option, index);
    const auto flag = FleetHealthModel::Flag(index.data(FleetHealthModel::FlagRole).toInt());
    if (flag == FleetHealthModel::Flag::None)
        return;
    option->backgroundBrush = flagBackground(option->palette);
    option->palette.setColor(QPalette::Text, flagText(option->palette));
    option->font.setBold(true);
}

#ifndef CLICKBOX_H
#define CLICKBOX_H

#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

// A click on a check box's own click area, as the user makes it.
inline void clickBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect clickRect
            = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, clickRect.center());
}

#endif // CLICKBOX_H

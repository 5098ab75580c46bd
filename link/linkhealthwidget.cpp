/*
 * Shows the health text in a label that is visible only between connected() and disconnected(),
 * and recolours it when staleness changes.
 */
#include "linkhealthwidget.h"

#include "linkhealth.h"

LinkHealthWidget::LinkHealthWidget(const LinkHealth *health, QWidget *parent)
    : QLabel(parent)
    , health(health)
{
    setToolTip(tr("Board data: datagrams per second, share lost on the way, age of the newest"));
    connect(health, &LinkHealth::changed, this, &LinkHealthWidget::refresh);
    hide();
}

void LinkHealthWidget::connected()
{
    show();
    // Must follow show(), because refresh() does nothing while the label is hidden.
    refresh();
}

void LinkHealthWidget::disconnected()
{
    hide();
}

void LinkHealthWidget::refresh()
{
    if (isHidden())
        return;
    setText(health->text());
    const bool stale = health->isStale();
    if (stale != warning) {
        warning = stale;
        setStyleSheet(
            warning ? QStringLiteral("QLabel { color: white; background: #c00000; }") : QString());
    }
}

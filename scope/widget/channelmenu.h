#ifndef SCOPE_CHANNELMENU_H
#define SCOPE_CHANNELMENU_H

#include <QList>
#include <QMenu>

class QSignalMapper;

namespace morlan::qt::scope {

class View;

// The scope's menu for one channel, or for all channels in use: enable and
// disable, time and amplification scale, trigger and colour. It is built from
// the View's settings of the moment, applies every choice to the View and then
// reports it through its signals, one per changed channel.
class ChannelMenu : public QMenu
{
    Q_OBJECT

public:
    // channel -1 makes the menu for all channels in use. The scale submenus
    // offer the ScaleSteps, in ms per division for the time and in tenths of a
    // unit per division for the amplification.
    ChannelMenu(int channel, View *view, QWidget *parent = nullptr);

signals:
    void triggerChanged(int channel, int trigger);
    void channelEnabled(int channel, bool enable);
    void xscaleChanged(int channel, qreal scale);
    void yscaleChanged(int channel, qreal scale);
    void colorChanged(int channel, quint32 color);

private slots:
    void on_enable_channel();
    void on_disable_channel();
    void on_xscale(int v);
    void on_yscale(int t);
    void on_trigger(int code);
    void on_color();

private:
    // The channels this menu edits, in order.
    QList<int> targets() const;
    template <typename Predicate> bool allTargets(Predicate predicate) const;
    void addCodeItem(
        QMenu *menu, QSignalMapper *mapper, const QString &text, int code, bool checked);

    int channel;
    View *view;
    QSignalMapper *xscaleMapper;
    QSignalMapper *yscaleMapper;
    QSignalMapper *triggerMapper;
};

} // namespace morlan::qt::scope

#endif // SCOPE_CHANNELMENU_H

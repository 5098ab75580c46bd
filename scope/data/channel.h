#ifndef SCOPE_CHANNEL_H
#define SCOPE_CHANNEL_H

#include "samplestore.h"

#include <QColor>
#include <QSet>
#include <QString>

namespace morlan::qt::scope {

// Trigger codes of a channel. The codes 0 to 15 make the channel follow the
// channel of that index.
enum TriggerCode : int {
    TriggerFollowFirst = 0,
    TriggerFollowLast = 15,
    TriggerOff = 16,
    TriggerRisingEdge = 17,
    TriggerFallingEdge = 18,
};

// Settings and samples of one scope channel, in x and y units.
struct Channel
{
    // A screen is this many divisions of the scales across and up the plot,
    // the grid's lines between them.
    static constexpr int divisions = 10;

    bool enabled = true;
    SampleStore samples;
    double yOffset = 0.0; // y units, added before scaling
    double xscale = 100.0; // x units per division
    double yscale = 1.0; // y units per division
    QColor color = Qt::black;
    QString name;
    int trigger = TriggerOff;
    double triggerLevel = 0.0; // y units
    double previousY = 0.0; // y of the last sample offered, stored or not
    QSet<int> followers; // channels whose trigger code is this channel's index
    bool triggered = false; // sweep mode, else roll mode
};

} // namespace morlan::qt::scope

#endif // SCOPE_CHANNEL_H

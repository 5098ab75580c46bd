#ifndef LINKLISTENERS_H
#define LINKLISTENERS_H

#include "boardvalues.h"

#include <array>

class MessageAWindow;
class Recorder;
class RegisterWidget;
class RobotLink;
class TuningSession;

// The listeners of one robot's link, the local board's or a robot's reached
// through a broker: its recording, its tuning session, its four motor windows
// and its register panel. connectTo() connects each once, in the order each
// hears: the recording first, the panel, which may send in answer, last.
struct LinkListeners
{
    Recorder *recorder = nullptr;
    TuningSession *tuning = nullptr;
    std::array<MessageAWindow *, Board::motorCount> windows {};
    RegisterWidget *registers = nullptr;

    // A motor's sample reaches its window while the window is not hidden.
    void connectTo(RobotLink *link) const;
};

#endif // LINKLISTENERS_H

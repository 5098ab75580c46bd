#ifndef FLOODRUN_H
#define FLOODRUN_H

#include <QString>

#include <optional>

// Floods the real tool (its main window with the four motor windows shown and
// the real board library) from the flooding board qx31flood on loopback, and
// measures what the flood test and the flood benchmark report: where every
// datagram went, how late a 10 ms timer on the GUI thread ran, how the
// resident memory grew after a warm-up, and whether live data still arrives
// afterwards. Instead of the flood the board may stream valid message A at a
// steady rate while the GUI thread is kept busy for a while every second. Binds
// the tool's fixed ports 8899 and 8809.
struct FloodFigures
{
    double floodSeconds = 0;

    // What the board sent and the kernel took.
    quint64 sentValid = 0;
    quint64 sentMalformed = 0;
    quint64 sentForeign = 0;

    // Where it went: the library's counters, the kernel's drops at the tool's
    // socket, and the messages the main window was told of and delivered.
    quint64 received = 0;
    quint64 dropped = 0;
    quint64 rejected = 0;
    quint64 foreign = 0;
    quint64 lost = 0; // gaps in the board's numbering
    quint64 kernelDrops = 0;
    quint64 delivered = 0;

    // A 10 ms timer on the GUI thread after the warm-up: lateness in ms,
    // leaving out the ticks the deliberate stalls held up.
    quint64 ticks = 0;
    quint64 stalls = 0;
    double lateP50 = 0;
    double lateP99 = 0;
    double lateMax = 0;

    // Resident size at the end of the warm-up and the most after it, MB.
    double rssWarm = 0;
    double rssMax = 0;

    // Samples from the calm phase after the flood reached the motor windows.
    bool liveAfter = false;

    quint64 sent() const { return sentValid + sentMalformed + sentForeign; }
    // The board's valid datagrams that never reached a queue: dropped by the
    // kernel (the gaps in their numbering) or at a full queue.
    quint64 validLost() const { return lost + dropped; }
    quint64 accounted() const { return received + dropped + rejected + foreign + kernelDrops; }
    QString report() const;
};

namespace FloodRun {

struct Options
{
    double floodSeconds = 8;
    // When set, the flood lasts until this many datagrams were sent instead.
    quint64 floodDatagrams = 0;
    double warmupSeconds = 2;
    double calmSeconds = 1;
    // When set, a stream of valid message A at this rate in all instead of the flood.
    double streamRate = 0;
    // When set, the GUI thread is kept busy this long once a second.
    int stallMs = 0;
    QString senderPath; // qx31flood
};

// Runs one flood; nothing on failure to set it up, with the reason in error.
std::optional<FloodFigures> run(const Options &options, QString *error);

} // namespace FloodRun

#endif // FLOODRUN_H

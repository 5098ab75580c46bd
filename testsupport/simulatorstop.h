#ifndef SIMULATORSTOP_H
#define SIMULATORSTOP_H

// Asks a running qx31sim to end cleanly. On Windows a console program gets no
// termination signal from QProcess::terminate(), so it is asked on its
// standard input there.

#include <QProcess>

namespace SimulatorStop {

inline void request(QProcess &simulator)
{
#ifdef Q_OS_WIN
    simulator.write("quit\n");
#else
    simulator.terminate();
#endif
}

} // namespace SimulatorStop

#endif // SIMULATORSTOP_H

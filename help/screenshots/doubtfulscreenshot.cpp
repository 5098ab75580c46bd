// Takes the help document's screenshot of a doubtful model: the simulator's
// motor 0 with a second load coupled on half-way through the 15 s it is
// identified from, through its ordinary set-point steps. The simulated board
// runs in the process, without a socket, so the picture is the same at every
// run. Arguments: the folder to write to; with --dpr2 and --dark, the same at
// device pixel ratio 2 (QT_SCALE_FACTOR) and under a dark palette, for looking
// at, not for the help.
#include "boardsession.h"
#include "panelshot.h"
#include "simulatedtuning.h"
#include "tuningpanel.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

using SimulatedTuning::command;
using SimulatedTuning::run;
using SimulatedTuning::runMotor0;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const PanelShot shot;

    SimulatedBoard board("QX31 3.2.1 (simulated)");
    MotorModel::Plant plant;
    plant.noiseRpm = 1;
    plant.loadAtMs = 8500;
    board.setPlant(0, plant);
    BoardSession link(nullptr, nullptr, nullptr);
    TuningSession session(&link);
    runMotor0(board, session, 16000, 100);

    TuningPanel panel(&session, nullptr);
    panel.setMotor(0);
    if (panel.tuning().state() != MotorTuning::State::Identified
        || panel.tuning().identification().check.fits()) {
        std::fprintf(stderr, "motor 0 not doubtful: %s\n", qPrintable(panel.tuning().refusal()));
        return 1;
    }
    return shot.save(panel, QStringLiteral("doubtful"));
}

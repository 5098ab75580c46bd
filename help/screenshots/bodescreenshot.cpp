// Takes the help document's screenshot of the tuning panel's frequency
// response: the simulator's motor 0 with a resonant shaft, measured on its
// load side (60 Hz, damping 0.05), identified from 15 s of its ordinary steps
// and then measured from 15 s of a PRBS at 1 kHz with the acceleration limit
// off. The simulated board runs in the process, without a socket, so the
// picture is the same at every run. Arguments: the folder to write to; with
// --dpr2 and --dark, the same at device pixel ratio 2 (QT_SCALE_FACTOR) and
// under a dark palette, for looking at, not for the help.
#include "boardsession.h"
#include "panelshot.h"
#include "simulatedtuning.h"
#include "tuningpanel.h"
#include "tuningsession.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>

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
    plant.resonanceHz = 60;
    plant.resonanceDamping = 0.05;
    plant.resonanceOnLoad = true;
    board.setPlant(0, plant);
    BoardSession link(nullptr, nullptr, nullptr);
    TuningSession session(&link);
    runMotor0(board, session, 16000, 1000);

    TuningPanel panel(&session, nullptr);
    panel.setMotor(0);
    if (panel.tuning().state() != MotorTuning::State::Identified) {
        std::fprintf(stderr, "motor 0 not identified: %s\n", qPrintable(panel.tuning().refusal()));
        return 1;
    }
    // The excitation: qx31tune --excitation prbs, the limit off.
    board.setProfile(0, SimulatedTuning::played(ExcitationProfile::prbs(100, 300, 10)));
    command(board, session, qx31proto::SetAccelLimits {false});
    run(board, session, 32000, 1000);
    panel.measureResponse();
    if (panel.response().state() != MotorResponse::State::Measured) {
        std::fprintf(stderr, "no response: %s\n", qPrintable(panel.response().refusal()));
        return 1;
    }
    panel.findChild<QTabWidget *>(QStringLiteral("tuningTabs"))->setCurrentIndex(1);
    return shot.save(panel, QStringLiteral("bode"));
}

/*
 * Fans one link's signals out to its listeners through Qt connections; for a signal delivered
 * directly, Qt runs the slots in the order they were connected, so the statement order here is the
 * delivery order.
 */
#include "linklisteners.h"

#include "messageawidget.h"
#include "messageawindow.h"
#include "recorder.h"
#include "registerwidget.h"
#include "robotlink.h"
#include "tuningsession.h"

using Board::RegisterCommand;

void LinkListeners::connectTo(RobotLink *link) const
{
    QObject::connect(link, &RobotLink::commandSent, recorder,
        qOverload<const RegisterCommand &, Board::CommandSource>(&Recorder::addCommand));
    QObject::connect(link, &RobotLink::commandSent, tuning, &TuningSession::noteCommand);
    for (MessageAWindow *window : windows)
        QObject::connect(link, &RobotLink::commandSent, window, &MessageAWindow::noteCommand);
    QObject::connect(link, &RobotLink::commandSent, registers, &RegisterWidget::showCommand);

    QObject::connect(link, &RobotLink::stateReported, recorder, &Recorder::addState);
    QObject::connect(link, &RobotLink::stateReported, tuning, &TuningSession::noteState);
    QObject::connect(link, &RobotLink::stateReported, registers, &RegisterWidget::showState);
    RegisterWidget *panel = registers;
    // A missing state is shown as value 0. The lambda captures the panel pointer, not this, so the
    // connection does not depend on the struct's lifetime.
    QObject::connect(link, &RobotLink::stateMissing, panel,
        [panel](Board::Register reg, uint motor) { panel->showState(reg, motor, 0); });

    QObject::connect(link, &RobotLink::sampleReceived, recorder, &Recorder::addMessageA);
    QObject::connect(link, &RobotLink::sampleReceived, tuning, &TuningSession::addSample);
    // One connection for the four windows, as one dispatch.
    const std::array<MessageAWindow *, Board::motorCount> shown = windows;
    // windows[0] is the context object for all four windows: destroying it ends sample delivery to
    // the others too.
    QObject::connect(link, &RobotLink::sampleReceived, windows[0],
        [shown](int motor, const Board::MotorSample &sample) {
            // The cast also rejects negative motors: -1 becomes 4294967295, which fails the bound
            // before shown is indexed.
            if (uint(motor) < Board::motorCount && !shown[motor]->isHidden())
                shown[motor]->messageAWidget()->addMessageA(sample);
        });

    QObject::connect(link, &RobotLink::firmwareReported, recorder, &Recorder::addFirmware);
}

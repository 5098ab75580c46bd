#ifndef MOTORMODEL_H
#define MOTORMODEL_H

#include "boardvalues.h"
#include "speedcontroller.h"

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// One motor channel of the simulated board: a permanent-magnet DC motor with an
// inertial, frictional load, driven through a PWM bridge (control value -1000 to
// 1000, per mille of the supply voltage) by the board's controller in one of its
// modes (Board::ControlState). Advanced in fixed 1 ms steps; everything is
// deterministic, the measurement noise too.
class MotorModel
{
public:
    // How this motor differs from the nominal one. The speed measurement is what
    // message A reports and what the controller acts on; position and current
    // follow the motor itself.
    struct Plant
    {
        double inertiaFactor = 1; // on the rotor and load inertia
        double frictionFactor = 1; // on viscous and Coulomb friction
        double noiseRpm = 0; // standard deviation of the measurement's Gaussian noise
        int measurementDelayMs = 0; // the measurement shows the speed this much later
        // Plants outside a first-order model, to try the tuning on:
        double quantumRpm = 0; // the measured speed in whole multiples of this (an encoder)
        double reverseGainFactor = 1; // on the drive while the motor turns in reverse
        double reverseFrictionFactor = 1; // on friction while it turns in reverse
        // From this many ms of running on, a second load as heavy as the first is
        // coupled on: twice the inertia and friction. Negative: never.
        int loadAtMs = -1;
        // The winding's electrical time constant L/R in ms: the current lags
        // the voltage, a second pole of the motor. 0 for none.
        double secondPoleMs = 0;
        // A shaft between two equal halves of the inertia (rotor and load) of
        // this resonance frequency and damping ratio; the speed measured on
        // the motor's or the load's half. 0 Hz for a rigid shaft.
        double resonanceHz = 0;
        double resonanceDamping = 0;
        bool resonanceOnLoad = false;
    };

    static constexpr double StepSeconds = 0.001;
    static constexpr double SupplyVoltage = 24.0;
    static constexpr int MaxControlValue = int(SpeedController::MaxControlValue);
    static constexpr int TicksPerRevolution = 2048;
    static constexpr double ProportionalRpmPerUnit = 6.0;
    static constexpr double AccelLimitRpmPerSecond = SpeedController::AccelLimitRpmPerSecond;
    // Built-in gains, taken when the PC sends a negative ("Default") or
    // non-finite gain. The integral gain is per 1 ms controller step.
    static constexpr double BuiltInKp = 0.4;
    static constexpr double BuiltInKi = 0.008;

    // Values that are no Board::ControlState switch the bridge off: the motor
    // coasts.
    void setMode(int mode);
    // None while the bridge is off.
    std::optional<Board::ControlState> mode() const { return m_mode; }
    void setGains(float kp, float ki);
    double kp() const { return m_controller.kp(); }
    double ki() const { return m_controller.ki(); }
    void setAccelLimitEnabled(bool enabled) { m_controller.setAccelLimit(enabled); }
    // Meant before the first step; the noise starts over from noiseSeed.
    void setPlant(const Plant &plant, std::uint64_t noiseSeed);
    const Plant &plant() const { return m_plant; }

    // Inputs: the speed set-point from the set-point source (internal
    // controller) and the external control value (the other two modes).
    void setSpeedSetPointInput(double rpm) { m_setPointInput = rpm; }
    void setExternalControl(double value) { m_externalControl = value; }

    void step();

    // Outputs as message A reports them.
    double speedSetPoint() const;
    double actualSpeed() const { return m_measuredRpm; }
    double current() const { return m_current; } // A
    int controlValue() const;
    std::int32_t position() const; // encoder ticks, wrapping around

private:
    // The motor with a second pole or a resonant shaft, over one step of
    // the bridge at `voltage`, in substeps: the whole inertia and the factor
    // on friction as the step has them.
    void stepDrivetrain(double voltage, double inertia, double frictionFactor);
    void measure();
    // The speed of the shaft's half the encoder sits on.
    double measuredOmega() const;
    double gaussian();

    std::optional<Board::ControlState> m_mode = Board::InternalController;
    // The board's own controller, for the internal and proportional modes.
    SpeedController m_controller {BuiltInKp, BuiltInKi, true};
    double m_setPointInput = 0;
    double m_externalControl = 0;

    double m_control = 0;
    double m_omega = 0; // rad/s, the motor
    double m_loadOmega = 0; // rad/s, the load's half behind a resonant shaft
    double m_twist = 0; // rad, of the resonant shaft
    double m_current = 0;
    double m_ticks = 0;
    std::int64_t m_elapsedMs = 0; // steps since the plant was set

    Plant m_plant;
    double m_measuredRpm = 0;
    std::vector<double> m_delayLine; // rpm of the last measurementDelayMs steps, a ring
    std::size_t m_delayIndex = 0;
    std::mt19937_64 m_noise;
};

#endif // MOTORMODEL_H

#include "motormodel.h"

#include <algorithm>
#include <cmath>

namespace {

// A small industrial motor with a flywheel load.
constexpr double Resistance = 1.2; // ohm
constexpr double TorqueConstant = 0.035; // Nm/A, equal to the back-EMF constant in V s/rad
constexpr double Inertia = 6e-5; // kg m^2, rotor and load
constexpr double ViscousFriction = 2e-6; // Nm s/rad
constexpr double CoulombFriction = 0.008; // Nm

constexpr double Pi = 3.14159265358979323846;
constexpr double RadPerSecondPerRpm = 2.0 * Pi / 60.0;

} // namespace

void MotorModel::setMode(int mode)
{
    std::optional<Board::ControlState> newMode;
    switch (mode) {
    case Board::InternalController:
    case Board::ExternalController:
    case Board::SetPointProportional:
        newMode = Board::ControlState(mode);
        break;
    }
    if (newMode == m_mode)
        return;
    m_mode = newMode;
    // Start the controller afresh from the motor's present speed.
    m_controller.reset(actualSpeed(), 0);
}

void MotorModel::setPlant(const Plant &plant, std::uint64_t noiseSeed)
{
    m_plant = plant;
    m_delayLine.assign(
        std::size_t(std::max(plant.measurementDelayMs, 0)), m_omega / RadPerSecondPerRpm);
    m_delayIndex = 0;
    m_noise.seed(noiseSeed);
    m_elapsedMs = 0;
}

void MotorModel::setGains(float kp, float ki)
{
    m_controller.setGains(std::isfinite(kp) && kp >= 0 ? double(kp) : BuiltInKp,
        std::isfinite(ki) && ki >= 0 ? double(ki) : BuiltInKi);
}

double MotorModel::speedSetPoint() const
{
    if (!m_mode)
        return 0;
    switch (*m_mode) {
    case Board::InternalController:
    case Board::ExternalController:
        return m_setPointInput;
    case Board::SetPointProportional:
        return SpeedController::clampControl(m_externalControl) * ProportionalRpmPerUnit;
    }
    return 0;
}

int MotorModel::controlValue() const
{
    return int(std::lround(m_control));
}

std::int32_t MotorModel::position() const
{
    // Wraps like the board's 32-bit counter.
    const auto ticks = static_cast<std::int64_t>(std::floor(std::fmod(m_ticks, 4294967296.0)));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks));
}

void MotorModel::step()
{
    m_control = 0;
    if (m_mode) {
        switch (*m_mode) {
        case Board::InternalController:
            m_control = m_controller.output(m_setPointInput, actualSpeed());
            break;
        case Board::ExternalController:
            m_control = SpeedController::clampControl(m_externalControl);
            break;
        case Board::SetPointProportional:
            m_control = m_controller.output(speedSetPoint(), actualSpeed());
            break;
        }
    }

    // Turning in reverse (or about to, from standstill), the bridge and the
    // friction may act otherwise than forwards.
    const bool reverse = m_omega < 0 || (m_omega == 0 && m_control < 0);
    const double voltage = m_control / MaxControlValue * SupplyVoltage
        * (reverse ? m_plant.reverseGainFactor : 1.0);
    const double load = m_plant.loadAtMs >= 0 && m_elapsedMs >= m_plant.loadAtMs ? 2.0 : 1.0;
    ++m_elapsedMs;
    const double inertia = Inertia * m_plant.inertiaFactor * load;
    const double frictionFactor
        = m_plant.frictionFactor * load * (reverse ? m_plant.reverseFrictionFactor : 1.0);
    if (m_plant.secondPoleMs > 0 || m_plant.resonanceHz > 0) {
        stepDrivetrain(voltage, inertia, frictionFactor);
        return;
    }
    // Electrical time constant (well under a millisecond) neglected: the current
    // follows the voltage at once. With the bridge off no current flows.
    m_current = m_mode ? (voltage - TorqueConstant * m_omega) / Resistance : 0.0;
    const double coulombFriction = CoulombFriction * frictionFactor;
    const double driveTorque
        = TorqueConstant * m_current - ViscousFriction * frictionFactor * m_omega;

    // Coulomb friction holds a standing motor until the drive overcomes it and
    // never reverses a turning one within a step.
    double omega = m_omega;
    if (omega == 0.0 && std::abs(driveTorque) <= coulombFriction) {
        omega = 0.0;
    } else {
        const double direction
            = omega != 0.0 ? (omega > 0 ? 1.0 : -1.0) : (driveTorque > 0 ? 1.0 : -1.0);
        omega += (driveTorque - direction * coulombFriction) / inertia * StepSeconds;
        if (m_omega != 0.0 && omega * m_omega < 0)
            omega = 0.0;
    }
    m_omega = omega;
    m_ticks += m_omega / (2.0 * Pi) * TicksPerRevolution * StepSeconds;
    measure();
}

void MotorModel::stepDrivetrain(double voltage, double inertia, double frictionFactor)
{
    // Small enough for a 200 Hz resonance and a 0.1 ms winding.
    constexpr int Substeps = 50;
    constexpr double Dt = StepSeconds / Substeps;
    const bool resonant = m_plant.resonanceHz > 0;
    const double motorInertia = resonant ? inertia / 2 : inertia;
    const double loadInertia = inertia / 2;
    const double reduced = motorInertia * loadInertia / (motorInertia + loadInertia);
    const double w = 2.0 * Pi * m_plant.resonanceHz;
    const double stiffness = w * w * reduced;
    const double damping = 2.0 * m_plant.resonanceDamping * w * reduced;
    const double coulombFriction = CoulombFriction * frictionFactor;
    const double viscous = ViscousFriction * frictionFactor;
    const double currentShare
        = m_plant.secondPoleMs > 0 ? -std::expm1(-Dt * 1000 / m_plant.secondPoleMs) : 1.0;
    for (int i = 0; i < Substeps; ++i) {
        const double target = m_mode ? (voltage - TorqueConstant * m_omega) / Resistance : 0.0;
        m_current += (target - m_current) * currentShare;
        const double shaft
            = resonant ? stiffness * m_twist + damping * (m_omega - m_loadOmega) : 0.0;
        const double drive = TorqueConstant * m_current - viscous * m_omega - shaft;
        // Coulomb friction on the motor, as on the rigid one.
        double omega = m_omega;
        if (omega == 0.0 && std::abs(drive) <= coulombFriction) {
            omega = 0.0;
        } else {
            const double direction
                = omega != 0.0 ? (omega > 0 ? 1.0 : -1.0) : (drive > 0 ? 1.0 : -1.0);
            omega += (drive - direction * coulombFriction) / motorInertia * Dt;
            if (m_omega != 0.0 && omega * m_omega < 0)
                omega = 0.0;
        }
        m_omega = omega;
        if (resonant) {
            // Semi-implicit: the twist from the new speeds, which keeps the
            // oscillation's energy.
            m_loadOmega += shaft / loadInertia * Dt;
            m_twist += (m_omega - m_loadOmega) * Dt;
        } else {
            m_loadOmega = m_omega;
        }
    }
    m_ticks += measuredOmega() / (2.0 * Pi) * TicksPerRevolution * StepSeconds;
    measure();
}

double MotorModel::measuredOmega() const
{
    return m_plant.resonanceHz > 0 && m_plant.resonanceOnLoad ? m_loadOmega : m_omega;
}

void MotorModel::measure()
{
    double rpm = measuredOmega() / RadPerSecondPerRpm;
    if (!m_delayLine.empty()) {
        std::swap(rpm, m_delayLine[m_delayIndex]);
        m_delayIndex = (m_delayIndex + 1) % m_delayLine.size();
    }
    m_measuredRpm = m_plant.noiseRpm > 0 ? rpm + m_plant.noiseRpm * gaussian() : rpm;
    if (m_plant.quantumRpm > 0)
        m_measuredRpm = std::round(m_measuredRpm / m_plant.quantumRpm) * m_plant.quantumRpm;
}

// Box-Muller on the generator's raw bits: the same numbers with every standard
// library, unlike std::normal_distribution.
double MotorModel::gaussian()
{
    constexpr double Scale = 1.0 / 9007199254740992.0; // 2^-53
    const double u1 = (double(m_noise() >> 11) + 0.5) * Scale; // never 0
    const double u2 = double(m_noise() >> 11) * Scale;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * Pi * u2);
}

#ifndef SESSIONSETTINGS_H
#define SESSIONSETTINGS_H

#include "tuningfile.h"

#include <QDateTime>
#include <QString>

#include <array>

// What the tool knows of the board's settings that it sets: what it sent in
// this session or the board reported, where each motor's gains came from, and
// the step last measured with them. The board never reports its gains nor its
// acceleration limit, so those are known only once the tool has sent them.
class SessionSettings
{
public:
    enum class Origin {
        NotSet, // the board's own are in force
        Set, // sent from the register panel or the tuning panel
        Loaded, // sent from a tuning file
    };

    void setComCtrl(uint state);
    void setAccelLimit(bool enabled);
    void setControlMode(uint motor, uint state);
    // Gains sent at `at`; forgets the step measured with the gains before.
    void setGains(uint motor, float kp, float ki, const QDateTime &at);
    // The file's gains were just sent: they, and the step the file names for
    // them, came from `path`.
    void setLoaded(const TuningSettings &file, const QString &path);
    void setMeasuredStep(uint motor, const morlan::qt::scope::StepFigures &figures,
        std::optional<bool> accelLimit = std::nullopt);

    const TuningSettings &settings() const { return m_settings; }
    Origin origin(uint motor) const;
    // Where the motor's gains come from, for the tuning panel and the register
    // panel's tooltips: "not set in this session (the board's own are in
    // force)", "set at HH:MM" or "loaded from FILE".
    QString originText(uint motor) const;
    // A tooltip of the register panel's kp or ki box: the gain and where it
    // comes from.
    QString gainToolTip(uint motor, bool kp) const;
    // The tooltip of the register panel's Accel limits box: as sent, when, or
    // that its state is not known.
    QString accelLimitToolTip() const;

private:
    struct GainOrigin
    {
        Origin origin = Origin::NotSet;
        QDateTime at;
        QString path;
    };

    TuningSettings m_settings;
    std::array<GainOrigin, Board::motorCount> m_origins;
    QDateTime m_accelLimitAt;
};

#endif // SESSIONSETTINGS_H

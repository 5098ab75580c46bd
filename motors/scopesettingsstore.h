#ifndef SCOPESETTINGSSTORE_H
#define SCOPESETTINGSSTORE_H

#include <QString>

class QSettings;

namespace morlan::qt::scope {
class View;
}

// A scope's settings kept in a settings store under a group of its own: the
// pre-trigger and, for each channel in use, whether it is enabled, its time
// base (x units per division), its scale and offset, its colour, its trigger
// code and level. Samples, cursors, the run state and a reference are not
// kept. What does not read as a setting the scope can take (a scale that is
// not a positive finite number, a trigger code out of range, a pre-trigger
// share the scope does not offer) is left as the scope has it.
class ScopeSettingsStore
{
public:
    static void save(const morlan::qt::scope::View &view, QSettings &settings,
        const QString &group);
    // Returns false, changing nothing, where the group holds no settings.
    static bool restore(morlan::qt::scope::View &view, QSettings &settings,
        const QString &group);
};

#endif // SCOPESETTINGSSTORE_H

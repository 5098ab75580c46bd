#ifndef SCOPE_THEMECOLORS_H
#define SCOPE_THEMECOLORS_H

#include <QBrush>
#include <QColor>
#include <QPalette>

namespace morlan::qt::scope {

// The scope's colours taken from its palette. Under a light palette they are
// the palette's dark role for the grid and the channels' colours as they
// are; only where the window colour is dark (a dark desktop theme) do they
// differ, so that grid and curves read on the dark background.
namespace ThemeColors {

// Whether the palette's window colour is dark.
bool isDark(const QPalette &palette);

// The contrast ratio of two opaque colours, 1 to 21 (as for text on a
// background): from their relative luminances, (lighter + 0.05) / (darker + 0.05).
double contrast(const QColor &a, const QColor &b);

// The grid's brush on the palette's window colour: the dark role; under a
// dark palette the least contrasting of the roles Light, Midlight, Mid, Dark,
// Shadow and PlaceholderText that still stands out from the background by
// gridContrast, or the most contrasting one where none does.
QBrush grid(const QPalette &palette);
constexpr double gridContrast = 2.0;

// A curve's colour on the palette's window colour: the colour itself; under a
// dark palette, lightened with its hue and saturation kept until it stands
// out by curveContrast (the ratio asked of lines and marks beside text).
QColor curve(const QColor &color, const QPalette &palette);
constexpr double curveContrast = 3.0;

} // namespace ThemeColors

} // namespace morlan::qt::scope

#endif // SCOPE_THEMECOLORS_H

/*
 * Picks grid and curve colours that stand out from a dark window colour, and passes them through
 * under a light palette. Both choices rest on contrast(), which compares luminances computed from
 * linearised sRGB components.
 */
#include "themecolors.h"

#include <cmath>

namespace morlan::qt::scope::ThemeColors {

namespace {

double luminance(const QColor &color)
{
    const auto linear = [](float channel) {
        const double c = channel;
        // The sRGB decoding curve: a straight line near black, a power above it.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
}

// A translucent colour as it shows on the background.
QColor over(const QColor &color, const QColor &background)
{
    // Weighted by alpha: white at 0.5 over black gives a middle grey of 0.5.
    const float a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
        color.greenF() * a + background.greenF() * (1 - a),
        color.blueF() * a + background.blueF() * (1 - a));
}

} // namespace

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The order of the arguments does not matter. White on black gives 1.05 / 0.05 = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QBrush grid(const QPalette &palette)
{
    if (!isDark(palette))
        return palette.dark();
    const QColor background = palette.color(QPalette::Window);
    QPalette::ColorRole chosen = QPalette::NoRole;
    double chosenContrast = 0;
    bool enough = false;
    for (const QPalette::ColorRole role : {QPalette::Light, QPalette::Midlight, QPalette::Mid,
             QPalette::Dark, QPalette::Shadow, QPalette::PlaceholderText}) {
        const double c = contrast(over(palette.color(role), background), background);
        const bool roleEnough = c >= gridContrast;
        // Once a role reaches the limit, only lower contrasts that also reach it can win; before
        // that, the higher one does. Contrasts of 1.5, 3.2 and 2.4 lead to 2.4.
        const bool better
            = roleEnough ? (!enough || c < chosenContrast) : (!enough && c > chosenContrast);
        if (chosen == QPalette::NoRole || better) {
            chosen = role;
            chosenContrast = c;
            enough = roleEnough;
        }
    }
    // Opaque, so that where lines meet they are one colour.
    return over(palette.color(chosen), background);
}

QColor curve(const QColor &color, const QPalette &palette)
{
    if (!isDark(palette))
        return color;
    const QColor background = palette.color(QPalette::Window);
    QColor shown = color.toHsl();
    // Read once before the loop, as a colour lightened to white has no hue left to read.
    const float hue = shown.hslHueF();
    const float saturation = shown.hslSaturationF();
    // Rises in steps of 0.02 and stops at white at the latest, even if the contrast is still too
    // low.
    for (float lightness = shown.lightnessF();
         contrast(shown, background) < curveContrast && lightness < 1; lightness += 0.02f) {
        shown = QColor::fromHslF(hue, saturation, qMin(lightness + 0.02f, 1.0f), color.alphaF());
    }
    return shown.toRgb();
}

} // namespace morlan::qt::scope::ThemeColors

#ifndef DARKPALETTE_H
#define DARKPALETTE_H

#include <QColor>
#include <QPalette>

// A dark palette as a dark desktop theme hands it out, with shades of its own
// (window, buttons, texts and the shades close to the window colour), for the
// tests of what the tool draws under one and the help's dark screenshot.
inline QPalette desktopDarkPalette()
{
    QPalette palette(QColor(0x31, 0x36, 0x3b), QColor(0x20, 0x23, 0x26));
    palette.setColor(QPalette::Base, QColor(0x14, 0x16, 0x18));
    palette.setColor(QPalette::AlternateBase, QColor(0x1d, 0x1f, 0x22));
    palette.setColor(QPalette::Light, QColor(0x40, 0x46, 0x4c));
    palette.setColor(QPalette::Midlight, QColor(0x36, 0x3b, 0x40));
    palette.setColor(QPalette::Dark, QColor(0x19, 0x1b, 0x1d));
    palette.setColor(QPalette::Mid, QColor(0x25, 0x28, 0x2b));
    palette.setColor(QPalette::Shadow, QColor(0x0f, 0x10, 0x11));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x86, 0x8b));
    return palette;
}

#endif // DARKPALETTE_H

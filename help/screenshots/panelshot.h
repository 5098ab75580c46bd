#ifndef PANELSHOT_H
#define PANELSHOT_H

#include "darkpalette.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>

// What the tuning panel's screenshot programs share: their arguments (the
// folder to write to; --dark for a dark palette, --dpr2 for device pixel
// ratio 2 under QT_SCALE_FACTOR, both for looking at, not for the help) and
// how a panel is shown and written.
class PanelShot
{
public:
    // Call after the QApplication is made: sets the dark palette if asked.
    PanelShot()
        : m_arguments(QCoreApplication::arguments())
        , m_out(m_arguments.value(1, QStringLiteral(".")))
        , m_dark(m_arguments.contains(QStringLiteral("--dark")))
    {
        if (m_dark) {
            QApplication::setStyle(QStringLiteral("Fusion"));
            QApplication::setPalette(desktopDarkPalette());
        }
    }

    // Shows the panel at the help's size (or the one given) and writes it as
    // NAME.png, NAME-dark.png or NAME-dpr2.png; the exit code.
    int save(QWidget &panel, const QString &name, const QSize &size = QSize(1040, 700)) const
    {
        panel.resize(size.expandedTo(panel.minimumSizeHint()));
        panel.show();
        QApplication::processEvents();
        const QString suffix = m_dark ? QStringLiteral("-dark")
            : m_arguments.contains(QStringLiteral("--dpr2")) ? QStringLiteral("-dpr2")
                                                              : QString();
        const QString path = m_out.filePath(name + suffix + QStringLiteral(".png"));
        if (!panel.grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
        return 0;
    }

private:
    QStringList m_arguments;
    QDir m_out;
    bool m_dark;
};

#endif // PANELSHOT_H

#ifndef TOOLBARICONS_H
#define TOOLBARICONS_H

#include <QIcon>

// The main window's own tool bar icons, drawn at each size (drawnIcon).
// A red dot while recording, a red ring while not.
QIcon recordIcon(bool recording);
// A step and the response that settles onto it.
QIcon tuneIcon();
// Four green squares, as the register panel's tabs show a motor that the
// board streams.
QIcon monitorAllIcon();

#endif // TOOLBARICONS_H

#ifndef BOARDADDRESS_H
#define BOARDADDRESS_H

#include <QString>

// The board's address under the settings key qx31Address, or the built-in
// default when none is stored. Read anew at every use, never cached.
QString boardAddress();
void setBoardAddress(const QString &address);

#endif // BOARDADDRESS_H

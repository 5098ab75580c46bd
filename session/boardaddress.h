#ifndef BOARDADDRESS_H
#define BOARDADDRESS_H

#include <QByteArray>
#include <QString>

class QSettings;

// The board's address under the settings key qx31Address, or the built-in
// default when none is stored. Read anew at every use, never cached.
QString boardAddress();
void setBoardAddress(const QString &address);

// The address as the board library takes it, a C string. An address it could
// only misread (one with a NUL, which would end the string early, or longer
// than any IPv4 address) comes out empty, which the library refuses like
// every other unusable address.
QByteArray boardAddressForLibrary(const QString &address);

// Whether the tool asks an answerless board again (key qx31Reconnect, off
// unless stored). A QSettings kept open reads it without opening the store
// anew, and still sees what other QSettings of this process wrote.
bool reconnectEnabled();
bool reconnectEnabled(const QSettings &settings);
void setReconnectEnabled(bool enable);

#endif // BOARDADDRESS_H

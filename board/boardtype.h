#ifndef BOARDTYPE_H
#define BOARDTYPE_H

#include <QStringView>

namespace Board {

// The board type a firmware text names (Board::QX44 for a text that starts
// with "QX44", else Board::QX31), as qxboardConnected(int) carries it.
int boardTypeOf(QStringView firmware);

} // namespace Board

#endif // BOARDTYPE_H

#ifndef DRAWNICON_H
#define DRAWNICON_H

#include <QIcon>

#include <functional>

class QPainter;

// An icon drawn by `paint` at each size a tool bar asks for (antialiased, on a
// transparent square of `size` pixels), so that it stays sharp on a
// high-resolution screen.
QIcon drawnIcon(const std::function<void(QPainter &painter, int size)> &paint);

#endif // DRAWNICON_H

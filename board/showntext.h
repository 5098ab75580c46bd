#ifndef SHOWNTEXT_H
#define SHOWNTEXT_H

#include <QString>
#include <QStringView>

namespace Board {

// Whether a shown text doubles its own backslashes: where the text must read
// back from its escapes, as in a recording, a backslash is escaped too.
enum class Backslash {
    Kept,
    Escaped,
};

// The text with each control character (C0, DEL and C1) written as \xNN: a text
// the board or a file gave stays on its line, and the status bar shows all of
// it instead of taking U+009C for a separator between alternative texts.
QString shownText(QStringView text, Backslash backslash);

} // namespace Board

#endif // SHOWNTEXT_H

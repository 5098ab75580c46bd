/*
 * Rewrites a text one UTF-16 unit at a time into a new string: a tab comes out as \x09, a
 * backslash doubled only under Escaped.
 */
#include "showntext.h"

namespace Board {

QString shownText(QStringView text, Backslash backslash)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' && backslash == Backslash::Escaped)
            out += QLatin1String("\\\\");
        else if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace Board

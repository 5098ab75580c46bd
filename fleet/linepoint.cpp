/*
 * Builds one line of text from two strings that grow independently: m_key holds the measurement
 * and tags, m_fields the fields, and line() joins them. tag() and field() may therefore be called
 * in any mix, each returning the point for chaining. Measurement m with tag a=b and field x=1.5 at
 * 1000 gives "m,a=b x=1.5 1000" and a line break.
 */
#include "linepoint.h"

#include <charconv>
#include <cstring>
#include <cmath>

namespace {

// Escapes what the protocol gives a meaning in a name or a tag's value.
QByteArray escaped(const QString &text, const char *special)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    // Going byte by byte is enough: the UTF-8 bytes of a non-ASCII character all have the high bit
    // set and cannot match a special one.
    for (const char c : utf8) {
        // A line break cannot be escaped: it would end the line.
        if (c == '\n' || c == '\r') {
            out.append(' ');
            continue;
        }
        if (c == '\\' || std::strchr(special, c))
            out.append('\\');
        out.append(c);
    }
    return out;
}

template<typename Float>
QByteArray shortest(Float value)
{
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(result.ptr - buffer));
}

} // namespace

LinePoint::LinePoint(const QString &measurement)
    : m_key(escaped(measurement, ", "))
{
}

LinePoint &LinePoint::tag(const QString &key, const QString &value)
{
    // An empty tag value is not allowed; such a tag is left out.
    if (value.isEmpty())
        return *this;
    // Tags come out in the order of the calls; nothing sorts them here.
    m_key.append(',').append(escaped(key, ",= ")).append('=').append(escaped(value, ",= "));
    return *this;
}

void LinePoint::addField(const QString &key, const QByteArray &value)
{
    if (!m_fields.isEmpty())
        m_fields.append(',');
    m_fields.append(escaped(key, ",= ")).append('=').append(value);
}

LinePoint &LinePoint::field(const QString &key, double value)
{
    if (std::isfinite(value)) {
        QByteArray text = shortest(value);
        addField(key, text);
    }
    return *this;
}

LinePoint &LinePoint::field(const QString &key, float value)
{
    // shortest() works on the float itself: widened to double, 0.1f would come out as
    // 0.10000000149011612.
    if (std::isfinite(value))
        addField(key, shortest(value));
    return *this;
}

LinePoint &LinePoint::field(const QString &key, qint64 value)
{
    // The suffix i marks an integer; without it the database would take the number for a float.
    addField(key, QByteArray::number(value) + 'i');
    return *this;
}

LinePoint &LinePoint::field(const QString &key, bool value)
{
    addField(key, value ? "true" : "false");
    return *this;
}

LinePoint &LinePoint::field(const QString &key, const QString &value)
{
    QByteArray text = value.toUtf8();
    QByteArray quoted;
    quoted.reserve(text.size() + 2);
    quoted.append('"');
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted.append('\\');
        // A line break becomes a space, since LineProtocolWriter counts points and cuts batches by
        // '\n'.
        quoted.append(c == '\n' || c == '\r' ? ' ' : c);
    }
    quoted.append('"');
    addField(key, quoted);
    return *this;
}

QByteArray LinePoint::line(qint64 utcMs) const
{
    if (m_fields.isEmpty())
        return {};
    QByteArray out;
    // The 16 covers two spaces, a 13-digit timestamp and the line break.
    out.reserve(m_key.size() + m_fields.size() + 16);
    out.append(m_key).append(' ').append(m_fields).append(' ').append(QByteArray::number(utcMs));
    out.append('\n');
    return out;
}

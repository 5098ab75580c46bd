#ifndef LINEPOINT_H
#define LINEPOINT_H

#include <QByteArray>
#include <QString>

// One point in InfluxDB's line protocol (docs/fleet.md):
//   measurement,tag=value,... field=value,... timestamp
// Tags are given in key order; names and texts are escaped as the protocol
// says. Floats are written in the shortest form that reads back to the same
// number; a float that is not finite has no form in the protocol and is left
// out (a point left without fields is empty and not written).
class LinePoint
{
public:
    explicit LinePoint(const QString &measurement);

    LinePoint &tag(const QString &key, const QString &value);
    LinePoint &field(const QString &key, double value);
    LinePoint &field(const QString &key, float value);
    LinePoint &field(const QString &key, qint64 value);
    LinePoint &field(const QString &key, int value) { return field(key, qint64(value)); }
    LinePoint &field(const QString &key, bool value);
    LinePoint &field(const QString &key, const QString &value);

    bool isEmpty() const { return m_fields.isEmpty(); }
    // The line with its timestamp in ms since 1970 (UTC), ended by '\n';
    // empty when the point has no field.
    QByteArray line(qint64 utcMs) const;

private:
    void addField(const QString &key, const QByteArray &value);

    QByteArray m_key; // measurement and tags
    QByteArray m_fields;
};

#endif // LINEPOINT_H

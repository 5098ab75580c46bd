/*
 * Turns sample batches and other messages into compact JSON, and reads samples and commands back.
 * Sample batches are assembled as text, because QJsonDocument holds numbers as doubles and would
 * write the float 0.1 as 0.10000000149011612; what is read goes through QJsonDocument. Nothing is
 * kept between calls. Samples and commands are refused unless their "v" equals version; a missing
 * "v" reads as 0 and is refused too.
 */
#include "fleetmessage.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>

namespace {

void appendFloat(QByteArray &out, float value)
{
    // JSON has no infinities or NaN: they are written null.
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    // "-0" would read back as the integer 0, without its sign.
    if (value == 0 && std::signbit(value)) {
        out.append("-0.0");
        return;
    }
    // The shortest form of a float takes at most 15 characters, as in -1.17549435e-38, so 32 bytes
    // are enough and the error code needs no check.
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(result.ptr - buffer));
}

QByteArray jsonString(const QString &text)
{
    // QJsonDocument's own escaping, of a one-element array: ["text"].
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    // Drops the brackets: ["ab"] has 6 characters, and the 4 from index 1 are "ab" with its
    // quotes.
    return array.mid(1, array.size() - 2);
}

} // namespace

QByteArray FleetMessage::samples(const QString &robot, const Samples &batch)
{
    QByteArray out;
    // An estimate, 80 bytes for the head and 48 per sample; a longer text only makes the array
    // grow.
    out.reserve(80 + batch.samples.size() * 48);
    out.append("{\"v\":").append(QByteArray::number(version));
    out.append(",\"robot\":").append(jsonString(robot));
    out.append(",\"utc_ms\":").append(QByteArray::number(batch.utcMs));
    out.append(",\"motor\":").append(QByteArray::number(batch.motor));
    out.append(",\"first\":").append(QByteArray::number(batch.first));
    out.append(",\"samples\":[");
    for (qsizetype i = 0; i < batch.samples.size(); ++i) {
        const Board::MotorSample &s = batch.samples.at(i);
        if (i > 0)
            out.append(',');
        out.append('[').append(QByteArray::number(s.time)).append(',');
        appendFloat(out, s.speedSetPoint);
        out.append(',');
        appendFloat(out, s.actualSpeed);
        out.append(',');
        appendFloat(out, s.current);
        out.append(',').append(QByteArray::number(s.controlValue));
        out.append(',').append(QByteArray::number(s.position)).append(']');
    }
    out.append("]}");
    return out;
}

// On false the batch may be partly filled: once the version fits, the head fields are overwritten,
// and samples before a bad row stay in it.
bool FleetMessage::parseSamples(const QByteArray &payload, Samples *batch)
{
    const QJsonObject object = parseObject(payload);
    if (object.value(QLatin1String("v")).toInt() != version)
        return false;
    batch->motor = object.value(QLatin1String("motor")).toInt(-1);
    batch->first = object.value(QLatin1String("first")).toInteger(-1);
    batch->utcMs = object.value(QLatin1String("utc_ms")).toInteger();
    batch->samples.clear();
    const QJsonArray samples = object.value(QLatin1String("samples")).toArray();
    for (const QJsonValue &value : samples) {
        const QJsonArray a = value.toArray();
        if (a.size() != 6)
            return false;
        // appendFloat() writes infinities and NaN alike as null, so both come back as NaN.
        auto number = [](const QJsonValue &v) {
            return v.isNull() ? std::nanf("") : float(v.toDouble());
        };
        Board::MotorSample s;
        s.time = std::uint32_t(a.at(0).toInteger());
        s.speedSetPoint = number(a.at(1));
        s.actualSpeed = number(a.at(2));
        s.current = number(a.at(3));
        s.controlValue = std::int32_t(a.at(4).toInteger());
        s.position = std::int32_t(a.at(5).toInteger());
        batch->samples.append(s);
    }
    // A motor or first that is absent or no whole number was read as -1 and fails here; a missing
    // utc_ms passes as 0.
    return batch->motor >= 0 && batch->first >= 0;
}

QByteArray FleetMessage::object(const QString &robot, qint64 utcMs, QJsonObject fields)
{
    // insert() replaces, so a "v", "robot" or "utc_ms" already among the fields is overwritten.
    fields.insert(QLatin1String("v"), version);
    fields.insert(QLatin1String("robot"), robot);
    fields.insert(QLatin1String("utc_ms"), utcMs);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact);
}

QJsonObject FleetMessage::parseObject(const QByteArray &payload)
{
    // Text that does not parse, or a top-level array, gives an empty object.
    return QJsonDocument::fromJson(payload).object();
}

bool FleetMessage::parseCommand(const QByteArray &payload, Command *command, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject object = document.object();
    if (object.value(QLatin1String("v")).toInt() != version) {
        *error = QStringLiteral("payload version %1 expected").arg(version);
        return false;
    }
    // Set before the op is checked, so the caller has the id even when the op is refused.
    command->id = object.value(QLatin1String("id")).toString();
    command->op = object.value(QLatin1String("op")).toString();
    if (command->op != QLatin1String("lease") && command->op != QLatin1String("release")
        && command->op != QLatin1String("set")) {
        *error = QStringLiteral("op must be lease, release or set");
        return false;
    }
    // For lease and release the remaining fields keep what the caller had in them.
    if (command->op != QLatin1String("set"))
        return true;
    command->reg = object.value(QLatin1String("register")).toString();
    const QJsonValue motor = object.value(QLatin1String("motor"));
    // An absent motor means 0, while one that is present but no whole number, such as "1" in
    // quotes, gives -1.
    command->motor = motor.isUndefined() ? 0 : motor.toInt(-1);
    // A missing value comes out as -1 and a missing gain as NaN; true says only that the op is
    // known, and the caller has to judge the rest.
    command->value = object.value(QLatin1String("value")).toInteger(-1);
    command->kp = object.value(QLatin1String("kp")).toDouble(std::nan(""));
    command->ki = object.value(QLatin1String("ki")).toDouble(std::nan(""));
    command->kd = object.value(QLatin1String("kd")).toDouble(std::nan(""));
    return true;
}

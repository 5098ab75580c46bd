#ifndef MCAPRECORDFORMAT_H
#define MCAPRECORDFORMAT_H

#include "boardvalues.h"
#include "recordrow.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>

class McapWriter;

// A recording as MCAP (docs/mcap.md): which channel each event goes to, its
// JSON message and the JSON Schemas with units, the metadata record, and the
// way back from a message to the row of the CSV file, exact to the bit.
class McapRecordFormat
{
public:
    // The metadata record's name, and what it tells.
    static constexpr char metadataName[] = "qx31view";
    struct Info
    {
        QString robot;
        QString address;
        QString tool;
        QString firmware;
        QString started; // as the meta row "started" has it
        quint64 startNs = 0; // log time of rec_ms 0: UTC ns since the epoch
    };
    // The link's health as the tool shows it, one sample.
    struct LinkHealthSample
    {
        qint64 recMs = 0;
        double datagramsPerSecond = 0;
        double lostShare = 0; // 0 to 1
        qint64 newestAgeMs = 0;
        bool stale = false;
    };

    enum class Kind : quint8 { MessageA, State, Command, Firmware, Meta, LinkHealth };
    struct Topic
    {
        Kind kind;
        RecordRow::Register reg; // states and commands only
        int motor; // -1: none, or carried in the message
        QByteArray topic;
        int schema; // index into schemas()
    };
    struct Schema
    {
        QByteArray name;
        QByteArray jsonSchema;
    };

    // Every channel, in the order of their ids (from 1).
    static const QList<Topic> &topics();
    static const QList<Schema> &schemas();
    // Adds the schemas, the channels and the metadata record.
    static void begin(McapWriter &writer, const Info &info);
    // The log time of the time from the start, false where it has none.
    static bool logTime(quint64 startNs, qint64 recMs, quint64 *out);
    // The UTC ns since the epoch of a "started" text, 0 where it is none.
    static quint64 startNs(const QString &started);

    // The channel id (from 1) and the JSON of a row.
    static quint16 channel(const RecordRow &row);
    static QByteArray json(const RecordRow &row);
    static quint16 linkHealthChannel();
    static QByteArray json(const LinkHealthSample &sample);

    // The row of a message on a channel (topics()[channel - 1]); a link
    // health message gives no row (isRow false). False with the reason when
    // the message is not what its channel's schema says.
    static bool parse(const Topic &topic, QByteArrayView json, qint64 recMs, RecordRow *row,
        bool *isRow, QString *error);
};

#endif // MCAPRECORDFORMAT_H

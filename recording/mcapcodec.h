#ifndef MCAPCODEC_H
#define MCAPCODEC_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>

// The byte level of an MCAP file, shared by its writer and its reader: the
// opcodes, little-endian numbers, length-prefixed strings, the CRC-32 of the
// records and the chunks' compressions.
class McapCodec
{
public:
    static constexpr char magic[] = "\x89MCAP0\r\n";
    static constexpr qsizetype magicSize = 8;
    // Opcode, length and the footer's three fields.
    static constexpr qsizetype footerSize = 1 + 8 + 8 + 8 + 4;

    enum Opcode : quint8 {
        Header = 0x01,
        Footer = 0x02,
        Schema = 0x03,
        Channel = 0x04,
        Message = 0x05,
        Chunk = 0x06,
        MessageIndex = 0x07,
        ChunkIndex = 0x08,
        Attachment = 0x09,
        AttachmentIndex = 0x0a,
        Statistics = 0x0b,
        Metadata = 0x0c,
        MetadataIndex = 0x0d,
        SummaryOffset = 0x0e,
        DataEnd = 0x0f,
    };

    // CRC-32 (IEEE 802.3, as zlib's), continued from crc.
    static quint32 crc32(quint32 crc, QByteArrayView bytes);

    // What the build has: "" (none) always, "zstd" and "lz4" (the frame
    // format) when built with their libraries.
    static bool canCompress(QByteArrayView compression);
    static QByteArray compress(QByteArrayView compression, QByteArrayView data);
    // Exactly size bytes, or false with the reason.
    static bool decompress(QByteArrayView compression, QByteArrayView data, quint64 size,
        QByteArray *out, QString *error);

    template <typename Number> static void put(QByteArray &out, Number value)
    {
        char bytes[sizeof(Number)];
        for (size_t i = 0; i < sizeof(Number); ++i)
            bytes[i] = char((quint64(value) >> (8 * i)) & 0xff);
        out.append(bytes, qsizetype(sizeof(Number)));
    }
    static void putString(QByteArray &out, QByteArrayView text)
    {
        put<quint32>(out, quint32(text.size()));
        out.append(text);
    }
    template <typename Number> static Number get(const char *data)
    {
        quint64 value = 0;
        for (size_t i = 0; i < sizeof(Number); ++i)
            value |= quint64(quint8(data[i])) << (8 * i);
        return Number(value);
    }
    // A record: opcode, the content's length, the content.
    static QByteArray record(Opcode opcode, const QByteArray &content);
};

#endif // MCAPCODEC_H

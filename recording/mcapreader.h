#ifndef MCAPREADER_H
#define MCAPREADER_H

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// Reads an MCAP file's messages in the order of the file, checking it as it
// goes: the magic at both ends, the header first, the footer last, the
// summary's CRC when it is opened; each chunk's CRC before any of its
// messages is handed out; the data section's CRC at its end. A file that is
// cut short, damaged or not MCAP is refused with the reason, and the byte
// where it was found.
class McapReader
{
public:
    // No chunk of ours comes near this; a larger one is not read.
    static constexpr quint64 maxChunkBytes = quint64(256) << 20;

    struct Channel
    {
        quint16 id = 0;
        QByteArray topic;
        QByteArray messageEncoding;
    };
    struct Message
    {
        quint16 channel = 0;
        quint32 sequence = 0;
        quint64 logTime = 0;
        QByteArray data;
    };
    using Entries = QList<std::pair<QByteArray, QByteArray>>;

    // True when the file starts with the MCAP magic.
    static bool isMcap(const QString &path);

    explicit McapReader(qint64 maxFileSize);
    bool open(const QString &path);
    // The next message; false at the end of the data section (errorString()
    // empty) or on an error.
    bool next(Message *message);
    QString errorString() const { return m_error; }
    // The channels and metadata records read so far.
    const Channel *channel(quint16 id) const;
    // The entries of the first metadata record of this name read so far.
    const Entries *metadata(const QByteArray &name) const;

private:
    bool fail(qint64 at, const QString &message);
    // Reads a record of the data section at the file's position.
    bool readRecord(quint8 *opcode, QByteArray *content);
    // Takes a record from the open chunk.
    bool takeChunkRecord(quint8 *opcode, QByteArrayView *content);
    bool handle(
        quint8 opcode, QByteArrayView content, qint64 at, Message *message, bool *isMessage);
    bool openChunk(QByteArrayView content, qint64 at);

    qint64 m_maxFileSize;
    QFile m_file;
    QString m_error;
    qint64 m_dataEnd = 0; // where the footer (or the summary) starts
    quint32 m_crc = 0; // of the data section read so far
    bool m_ended = false;
    QHash<quint16, Channel> m_channels;
    QList<std::pair<QByteArray, Entries>> m_metadata;
    QByteArray m_chunk; // the open chunk's records, uncompressed
    qsizetype m_chunkAt = 0;
    qint64 m_chunkOffset = 0; // the chunk's place in the file
};

#endif // MCAPREADER_H

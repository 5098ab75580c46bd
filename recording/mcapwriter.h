#ifndef MCAPWRITER_H
#define MCAPWRITER_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

// Builds an MCAP file (docs/mcap.md) piece by piece: the magic and header,
// schemas, channels and metadata in the data section, messages in compressed
// chunks each followed by its message indexes, and at the end the summary
// (schemas, channels, statistics, metadata and chunk indexes, summary offsets)
// and the footer, with the data section's and the summary's CRCs.
//
// It holds no file: take() hands out the bytes built since the last take, and
// the caller writes them. The caller says when they are in the file whole
// (commit()); end() closes the file after what was committed, so that a file
// cut back to its last whole piece is ended as if nothing had followed.
class McapWriter
{
public:
    // Chunks close at this size, uncompressed, or sooner at a take().
    static constexpr qsizetype chunkBytes = 1 << 20;

    // The best compression this build has: "zstd", else "lz4", else "".
    static QByteArray defaultCompression();

    // compression is one McapCodec::canCompress() takes.
    explicit McapWriter(const QByteArray &compression = defaultCompression());

    // The first bytes: the magic and the header record.
    void begin(const QByteArray &profile, const QByteArray &library);
    // Ids count from 1, in the order of the calls.
    quint16 addSchema(const QByteArray &name, const QByteArray &encoding, const QByteArray &data);
    quint16 addChannel(quint16 schema, const QByteArray &topic, const QByteArray &messageEncoding,
        const QList<std::pair<QByteArray, QByteArray>> &metadata = {});
    void addMetadata(
        const QByteArray &name, const QList<std::pair<QByteArray, QByteArray>> &entries);
    // Into the open chunk; log times must not go back.
    void addMessage(quint16 channel, quint64 logTime, const QByteArray &data);
    // Closes the open chunk, if any, and returns every byte built since the
    // last take.
    QByteArray take();
    // The bytes built since the last take, the open chunk left open.
    QByteArray takeClosed() { return std::exchange(m_out, QByteArray()); }
    // The bytes last taken are in the file whole.
    void commit();
    // Goes back to the commit before the last (once), for a file cut back to
    // it; false when there is none.
    bool forgetLastCommit();
    // Bytes in the file, as far as committed.
    qint64 committedSize() const { return m_committed.offset; }
    // The rest of the file after what was committed: the data end, the
    // summary and the footer. Whatever was built or taken since the last
    // commit is dropped. Without the summary (summary false) the end is 50
    // bytes, for a disk that has no room for more.
    QByteArray end(bool summary = true);

private:
    struct Totals
    {
        qint64 offset = 0; // file bytes so far
        quint32 crc = 0; // running CRC of the data section so far
        quint64 messages = 0;
        quint32 chunks = 0;
        quint32 metadata = 0;
        quint64 startTime = 0;
        quint64 endTime = 0;
        QMap<quint16, quint64> channelCounts;
        qsizetype chunkIndexSize = 0;
        qsizetype metadataIndexSize = 0;
        qsizetype schemaSize = 0;
        qsizetype channelSize = 0;
    };
    struct ChunkIndexEntry
    {
        quint16 channel;
        QList<std::pair<quint64, quint64>> entries; // log time, offset in the chunk
    };

    void append(const QByteArray &bytes);
    void closeChunk();

    QByteArray m_compression;
    int m_schemaCount = 0;
    QList<quint16> m_channelIds;
    Totals m_totals; // including what was taken or built since
    Totals m_committed;
    Totals m_previous; // the commit before
    bool m_hasPrevious = false;
    QByteArray m_out; // built, not yet taken
    QByteArray m_schemas; // the summary's copies
    QByteArray m_channels;
    QByteArray m_chunkIndexes;
    QByteArray m_metadataIndexes;
    // The open chunk.
    QByteArray m_chunk;
    quint64 m_chunkStart = 0;
    quint64 m_chunkEnd = 0;
    QList<ChunkIndexEntry> m_messageIndex;
};

#endif // MCAPWRITER_H

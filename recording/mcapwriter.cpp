/*
 * Builds MCAP records in memory and keeps track of where each one falls in the file, so that a
 * caller can write the bytes piece by piece and still get matching indexes. Schemas, channels and
 * metadata go to m_out at once through append(), while messages collect in m_chunk until
 * closeChunk() packs them and adds their indexes. m_totals runs ahead with what was built,
 * commit() copies it to m_committed, and end() returns to that copy before it builds the summary.
 * The order is begin(), schemas, the channels that use them, then messages, with take(), a write
 * and commit() in turn, and end() last.
 */
#include "mcapwriter.h"

#include "mcapcodec.h"

#include <algorithm>

namespace {

using Codec = McapCodec;

// The length in front of an MCAP map is its size in bytes, not its number of entries, so the
// entries are built apart first.
void putMap(QByteArray &out, const QList<std::pair<QByteArray, QByteArray>> &entries)
{
    QByteArray map;
    for (const auto &[key, value] : entries) {
        Codec::putString(map, key);
        Codec::putString(map, value);
    }
    Codec::put<quint32>(out, quint32(map.size()));
    out.append(map);
}

// Each entry has a fixed size, a 2-byte channel id and an 8-byte value, so the byte length is
// known beforehand: three channels give 30. It serves both the message counts of the statistics
// and the index offsets of a chunk.
void putCounts(QByteArray &out, const QMap<quint16, quint64> &counts)
{
    Codec::put<quint32>(out, quint32(counts.size() * (2 + 8)));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        Codec::put<quint16>(out, it.key());
        Codec::put<quint64>(out, it.value());
    }
}

} // namespace

QByteArray McapWriter::defaultCompression()
{
    for (const char *name : {"zstd", "lz4"}) {
        if (McapCodec::canCompress(name))
            return name;
    }
    return {};
}

// A compression this build cannot do becomes the empty name, which stores chunks as they are.
McapWriter::McapWriter(const QByteArray &compression)
    : m_compression(McapCodec::canCompress(compression) ? compression : QByteArray())
{
}

// The one way into m_out. The offset and the CRC move together with the bytes and go on counting
// after a take(), so both cover the data section from the first magic byte on.
void McapWriter::append(const QByteArray &bytes)
{
    m_out.append(bytes);
    m_totals.offset += bytes.size();
    m_totals.crc = Codec::crc32(m_totals.crc, bytes);
}

void McapWriter::begin(const QByteArray &profile, const QByteArray &library)
{
    append(QByteArray(Codec::magic, Codec::magicSize));
    QByteArray content;
    Codec::putString(content, profile);
    Codec::putString(content, library);
    append(Codec::record(Codec::Header, content));
}

quint16 McapWriter::addSchema(
    const QByteArray &name, const QByteArray &encoding, const QByteArray &data)
{
    // Messages added earlier must come before this record in the file, so their chunk is closed
    // first.
    closeChunk();
    const quint16 id = quint16(++m_schemaCount);
    QByteArray content;
    Codec::put<quint16>(content, id);
    Codec::putString(content, name);
    Codec::putString(content, encoding);
    Codec::putString(content, data);
    const QByteArray record = Codec::record(Codec::Schema, content);
    append(record);
    // The summary repeats the record byte for byte. Noting the size in m_totals lets end() cut the
    // copies back to what was committed.
    m_schemas.append(record);
    m_totals.schemaSize = m_schemas.size();
    return id;
}

quint16 McapWriter::addChannel(quint16 schema, const QByteArray &topic,
    const QByteArray &messageEncoding, const QList<std::pair<QByteArray, QByteArray>> &metadata)
{
    closeChunk();
    const quint16 id = quint16(m_channelIds.size() + 1);
    m_channelIds.append(id);
    QByteArray content;
    Codec::put<quint16>(content, id);
    Codec::put<quint16>(content, schema);
    Codec::putString(content, topic);
    Codec::putString(content, messageEncoding);
    putMap(content, metadata);
    const QByteArray record = Codec::record(Codec::Channel, content);
    append(record);
    m_channels.append(record);
    m_totals.channelSize = m_channels.size();
    // A count of 0 from the start, so that the statistics list a channel that never gets a
    // message.
    m_totals.channelCounts.insert(id, 0);
    return id;
}

void McapWriter::addMetadata(
    const QByteArray &name, const QList<std::pair<QByteArray, QByteArray>> &entries)
{
    closeChunk();
    QByteArray content;
    Codec::putString(content, name);
    putMap(content, entries);
    const QByteArray record = Codec::record(Codec::Metadata, content);
    QByteArray index;
    // The offset must be read after closeChunk(), which moves it, and before append(), so that it
    // points at the record's first byte.
    Codec::put<quint64>(index, quint64(m_totals.offset));
    Codec::put<quint64>(index, quint64(record.size()));
    Codec::putString(index, name);
    append(record);
    m_metadataIndexes.append(Codec::record(Codec::MetadataIndex, index));
    m_totals.metadataIndexSize = m_metadataIndexes.size();
    ++m_totals.metadata;
}

void McapWriter::addMessage(quint16 channel, quint64 logTime, const QByteArray &data)
{
    // The first message sets both bounds, since they still hold the values of the chunk before.
    if (m_chunk.isEmpty()) {
        m_chunkStart = logTime;
        m_chunkEnd = logTime;
    }
    m_chunkStart = std::min(m_chunkStart, logTime);
    m_chunkEnd = std::max(m_chunkEnd, logTime);
    auto index = std::find_if(m_messageIndex.begin(), m_messageIndex.end(),
        [channel](const ChunkIndexEntry &entry) { return entry.channel == channel; });
    if (index == m_messageIndex.end()) {
        m_messageIndex.append(ChunkIndexEntry {channel, {}});
        index = m_messageIndex.end() - 1;
    }
    // The offset is the message's place in the uncompressed chunk, so it has to be taken before
    // the record is appended below.
    index->entries.append(std::pair(logTime, quint64(m_chunk.size())));

    QByteArray content;
    // 22 is what stands before the data: 2 bytes of channel, 4 of sequence and two times of 8.
    content.reserve(data.size() + 22);
    Codec::put<quint16>(content, channel);
    // The message's place in the file, over every channel.
    Codec::put<quint32>(content, quint32(m_totals.messages));
    Codec::put<quint64>(content, logTime);
    Codec::put<quint64>(content, logTime); // published when logged
    content.append(data);
    m_chunk.append(Codec::record(Codec::Message, content));

    // Without this the initial 0 would win every std::min() below and the file would seem to start
    // at 0.
    if (m_totals.messages == 0)
        m_totals.startTime = logTime;
    m_totals.startTime = std::min(m_totals.startTime, logTime);
    m_totals.endTime = std::max(m_totals.endTime, logTime);
    ++m_totals.messages;
    ++m_totals.channelCounts[channel];
    // Checked after the message is in, so a message is never split and a chunk may exceed
    // chunkBytes by part of its last one.
    if (m_chunk.size() >= chunkBytes)
        closeChunk();
}

void McapWriter::closeChunk()
{
    if (m_chunk.isEmpty())
        return;
    // A copy, because a failure below clears the name for this chunk only; the next chunk tries
    // m_compression again.
    QByteArray compression = m_compression;
    QByteArray records = Codec::compress(compression, m_chunk);
    if (records.isEmpty()) {
        compression.clear(); // a compressor that failed: stored as it is
        records = m_chunk;
    }
    QByteArray content;
    Codec::put<quint64>(content, m_chunkStart);
    Codec::put<quint64>(content, m_chunkEnd);
    Codec::put<quint64>(content, quint64(m_chunk.size()));
    // Size and CRC are those of the uncompressed records, so a reader checks them after
    // decompressing.
    Codec::put<quint32>(content, Codec::crc32(0, m_chunk));
    Codec::putString(content, compression);
    Codec::put<quint64>(content, quint64(records.size()));
    content.append(records);
    const qint64 chunkStart = m_totals.offset;
    const QByteArray chunk = Codec::record(Codec::Chunk, content);
    append(chunk);

    // Channels stand in the order they first appeared in the chunk; sorting puts the index records
    // in order of channel id.
    std::sort(m_messageIndex.begin(), m_messageIndex.end(),
        [](const ChunkIndexEntry &a, const ChunkIndexEntry &b) { return a.channel < b.channel; });
    QMap<quint16, quint64> indexOffsets;
    const qint64 indexStart = m_totals.offset;
    for (const ChunkIndexEntry &entry : std::as_const(m_messageIndex)) {
        QByteArray index;
        Codec::put<quint16>(index, entry.channel);
        // Each entry takes 16 bytes, 8 for the time and 8 for the offset.
        Codec::put<quint32>(index, quint32(entry.entries.size() * 16));
        for (const auto &[time, offset] : entry.entries) {
            Codec::put<quint64>(index, time);
            Codec::put<quint64>(index, offset);
        }
        // Read before append(), so it is where this index record starts. With a chunk record of
        // 500 bytes at 1000, the first index is at 1500.
        indexOffsets.insert(entry.channel, quint64(m_totals.offset));
        append(Codec::record(Codec::MessageIndex, index));
    }

    QByteArray index;
    Codec::put<quint64>(index, m_chunkStart);
    Codec::put<quint64>(index, m_chunkEnd);
    Codec::put<quint64>(index, quint64(chunkStart));
    Codec::put<quint64>(index, quint64(chunk.size()));
    putCounts(index, indexOffsets);
    // The length of all the message index records together, which follow the chunk directly.
    Codec::put<quint64>(index, quint64(m_totals.offset - indexStart));
    Codec::putString(index, compression);
    Codec::put<quint64>(index, quint64(records.size()));
    Codec::put<quint64>(index, quint64(m_chunk.size()));
    m_chunkIndexes.append(Codec::record(Codec::ChunkIndex, index));
    m_totals.chunkIndexSize = m_chunkIndexes.size();
    ++m_totals.chunks;

    // An empty m_chunk is what marks that no chunk is open.
    m_chunk.clear();
    m_messageIndex.clear();
}

QByteArray McapWriter::take()
{
    closeChunk();
    return std::exchange(m_out, QByteArray());
}

void McapWriter::commit()
{
    // The first bytes (magic, header, schemas, channels) are never forgotten.
    m_hasPrevious = m_committed.offset > 0;
    // Copies m_totals as they stand, so it has to be called before anything more is built. The
    // step back is a single one: the commit before m_previous is lost here.
    m_previous = m_committed;
    m_committed = m_totals;
}

// Changes only what counts as committed; m_totals and the summary copies follow when end() runs.
bool McapWriter::forgetLastCommit()
{
    if (!m_hasPrevious)
        return false;
    m_committed = m_previous;
    m_hasPrevious = false;
    return true;
}

// Builds its bytes apart from append(), so the committed state stays as it was and end() can be
// called again, for instance without the summary after the longer end did not fit.
QByteArray McapWriter::end(bool summary)
{
    // As the file is: everything after the last commit is not in it.
    m_totals = m_committed;
    m_out.clear();
    m_chunk.clear();
    m_messageIndex.clear();
    // The copies only ever grow at their ends, so cutting them to the committed sizes removes just
    // the records that came later.
    m_schemas.truncate(m_totals.schemaSize);
    m_channels.truncate(m_totals.channelSize);
    m_chunkIndexes.truncate(m_totals.chunkIndexSize);
    m_metadataIndexes.truncate(m_totals.metadataIndexSize);

    QByteArray dataEnd;
    Codec::put<quint32>(dataEnd, m_totals.crc);
    QByteArray out = Codec::record(Codec::DataEnd, dataEnd);
    // The data end record is 13 bytes (opcode, 8-byte length, CRC), so with 1000 bytes committed
    // the summary starts at 1013.
    const qint64 summaryStart = m_totals.offset + out.size();

    QByteArray summaryBytes;
    QByteArray offsets;
    // Adds the records of one opcode as a block and notes its place. The place is read before the
    // block is appended: with a summary at 1013 and 200 bytes of schemas, the channels start at
    // 1213. An empty group gets no offset record.
    auto group = [&](Codec::Opcode opcode, const QByteArray &records) {
        if (records.isEmpty())
            return;
        QByteArray entry;
        Codec::put<quint8>(entry, opcode);
        Codec::put<quint64>(entry, quint64(summaryStart + summaryBytes.size()));
        Codec::put<quint64>(entry, quint64(records.size()));
        offsets.append(Codec::record(Codec::SummaryOffset, entry));
        summaryBytes.append(records);
    };
    if (summary) {
        QByteArray statistics;
        Codec::put<quint64>(statistics, m_totals.messages);
        Codec::put<quint16>(statistics, quint16(m_schemaCount));
        Codec::put<quint32>(statistics, quint32(m_totals.channelCounts.size()));
        Codec::put<quint32>(statistics, 0); // attachments
        Codec::put<quint32>(statistics, m_totals.metadata);
        Codec::put<quint32>(statistics, m_totals.chunks);
        Codec::put<quint64>(statistics, m_totals.startTime);
        Codec::put<quint64>(statistics, m_totals.endTime);
        putCounts(statistics, m_totals.channelCounts);
        group(Codec::Schema, m_schemas);
        group(Codec::Channel, m_channels);
        group(Codec::Statistics, Codec::record(Codec::Statistics, statistics));
        group(Codec::MetadataIndex, m_metadataIndexes);
        group(Codec::ChunkIndex, m_chunkIndexes);
    }
    QByteArray footer;
    // Put together by hand, because the summary CRC also covers the footer's own opcode, length
    // and two offsets, which must exist before the CRC can be added. The length, 20, counts the
    // CRC field too.
    Codec::put<quint8>(footer, Codec::Footer);
    Codec::put<quint64>(footer, 8 + 8 + 4);
    // Zeros tell a reader that there is no summary.
    Codec::put<quint64>(footer, summary ? quint64(summaryStart) : 0);
    Codec::put<quint64>(footer, summary ? quint64(summaryStart + summaryBytes.size()) : 0);
    quint32 crc = 0;
    if (summary) {
        // One CRC carried on over the three parts in the order they have in the file.
        crc = Codec::crc32(0, summaryBytes);
        crc = Codec::crc32(crc, offsets);
        crc = Codec::crc32(crc, footer);
    }
    Codec::put<quint32>(footer, crc);
    out.append(summaryBytes);
    out.append(offsets);
    out.append(footer);
    out.append(Codec::magic, Codec::magicSize);
    return out;
}

/*
 * Reads an MCAP recording from front to back and hands out its messages one at a time. open()
 * checks both ends of the file and the summary's checksum, then consumes the header record; after
 * that next() pulls records from the current decompressed chunk or, when there is none, from the
 * file, and handle() acts on each. They share the file position, a running checksum of the data
 * section and the chunk buffer with its cursor. A failed check goes through fail(), which ends
 * reading until the next open(). next() returns false at the regular end too; only the error text
 * tells the two apart.
 */
#include "mcapreader.h"

#include "mcapcodec.h"

namespace {

using Codec = McapCodec;

// A cursor over a record's content that never reads past its end.
class Fields
{
public:
    // Keeps a view, not a copy: the bytes must outlive this object and every view taken from it.
    explicit Fields(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    template <typename Number> bool number(Number *out)
    {
        // Compares with what is left instead of adding to the position. On failure neither the
        // cursor nor *out changes.
        if (m_bytes.size() - m_at < qsizetype(sizeof(Number)))
            return false;
        *out = Codec::get<Number>(m_bytes.data() + m_at);
        m_at += qsizetype(sizeof(Number));
        return true;
    }
    bool bytes(qint64 size, QByteArrayView *out)
    {
        // The size usually comes from the file. Adding it to m_at could overflow, so it is
        // compared with the remaining bytes.
        if (size < 0 || m_bytes.size() - m_at < size)
            return false;
        *out = m_bytes.sliced(m_at, qsizetype(size));
        m_at += qsizetype(size);
        return true;
    }
    // Takes a four-byte length, then that many bytes: "abc" moves the cursor by 7. If the text is
    // cut, the length is already consumed, so callers give up on the record.
    bool string(QByteArray *out)
    {
        quint32 size = 0;
        QByteArrayView view;
        if (!number(&size) || !bytes(size, &view))
            return false;
        *out = view.toByteArray();
        return true;
    }
    QByteArrayView rest() const { return m_bytes.sliced(m_at); }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// Eight digits with leading zeros: 255 becomes 000000ff.
QString hex(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

// Looks at the first eight bytes only, so a truncated recording still passes; open() does the full
// check. A file that cannot be opened gives false.
bool McapReader::isMcap(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
        && file.read(Codec::magicSize) == QByteArrayView(Codec::magic, Codec::magicSize);
}

McapReader::McapReader(qint64 maxFileSize)
    : m_maxFileSize(maxFileSize)
{
}

// Returns false so that callers can report and leave in one statement. A negative position means
// the error belongs to no particular byte. Clearing the chunk and raising m_ended makes later
// next() calls return false.
bool McapReader::fail(qint64 at, const QString &message)
{
    m_error = at >= 0 ? QStringLiteral("byte %1: %2").arg(at).arg(message) : message;
    m_chunk.clear();
    m_ended = true;
    return false;
}

// Points into m_channels, so do not hold it across next() or open(). A channel is known only once
// next() has passed its record.
const McapReader::Channel *McapReader::channel(quint16 id) const
{
    const auto it = m_channels.constFind(id);
    return it == m_channels.cend() ? nullptr : &it.value();
}

// With several records of one name the first wins. Like channels, they appear as next() reaches
// them, so a record late in the file is not found before then.
const McapReader::Entries *McapReader::metadata(const QByteArray &name) const
{
    for (const auto &[recordName, entries] : m_metadata) {
        if (recordName == name)
            return &entries;
    }
    return nullptr;
}

bool McapReader::open(const QString &path)
{
    // The reader can be reused: everything left from an earlier file is dropped before the first
    // check can fail.
    m_file.close();
    m_file.setFileName(path);
    m_error.clear();
    m_ended = false;
    m_channels.clear();
    m_metadata.clear();
    m_chunk.clear();
    if (!m_file.open(QIODevice::ReadOnly))
        return fail(-1, QStringLiteral("cannot open: %1").arg(m_file.errorString()));
    const qint64 size = m_file.size();
    if (size > m_maxFileSize) {
        return fail(-1,
            QStringLiteral("%1 bytes, larger than the %2 bytes a recording may have")
                .arg(size)
                .arg(m_maxFileSize));
    }
    const QByteArrayView magic(Codec::magic, Codec::magicSize);
    const QByteArray first = m_file.read(Codec::magicSize);
    // Tested before the tail, so that a file of another kind is not reported as a recording cut
    // short.
    if (first != magic)
        return fail(-1, QStringLiteral("not an MCAP file: it does not start with the MCAP magic"));
    // The magic, a header of two empty strings, the footer and the magic.
    constexpr qint64 smallest = Codec::magicSize + 9 + 8 + Codec::footerSize + Codec::magicSize;
    // Negative for a very small file, hence the clamp in the seek; the size test below then
    // refuses it. The smallest accepted file has 8 + 9 + 8 + 29 + 8 = 62 bytes, which puts its
    // footer at byte 25.
    const qint64 footerAt = size - Codec::magicSize - Codec::footerSize;
    m_file.seek(qMax<qint64>(0, footerAt));
    const QByteArray tail = m_file.read(Codec::footerSize + Codec::magicSize);
    // The size tests come first, as the later ones index into tail. The footer's length field must
    // be exactly 20: two 8-byte offsets and a 4-byte CRC.
    if (size < smallest || tail.size() != Codec::footerSize + Codec::magicSize
        || tail.sliced(Codec::footerSize) != magic || quint8(tail[0]) != Codec::Footer
        || Codec::get<quint64>(tail.constData() + 1) != 8 + 8 + 4) {
        return fail(-1,
            QStringLiteral("cut short: the file does not end with an MCAP footer and magic "
                           "(a recording that was not ended, or a part of a file)"));
    }
    // The footer's fields follow its opcode and length, so they start at 1 + 8 = 9, then 17 and
    // 25.
    const quint64 summaryStart = Codec::get<quint64>(tail.constData() + 9);
    const quint64 summaryOffsetStart = Codec::get<quint64>(tail.constData() + 17);
    const quint32 summaryCrc = Codec::get<quint32>(tail.constData() + 25);
    // Zero means that the part is absent. Otherwise the summary must start after the leading magic
    // and no later than the footer, and the offset section between the two.
    if (summaryStart != 0
        && (summaryStart < quint64(first.size()) || summaryStart > quint64(footerAt)
            || (summaryOffsetStart != 0
                && (summaryOffsetStart < summaryStart
                    || summaryOffsetStart > quint64(footerAt))))) {
        return fail(footerAt, QStringLiteral("the footer points outside the file"));
    }
    // A CRC of zero means none was recorded, so there is nothing to compare.
    if (summaryStart != 0 && summaryCrc != 0) {
        m_file.seek(qint64(summaryStart));
        quint32 crc = 0;
        // The checksum covers the summary and the footer up to its own CRC field. With the summary
        // at 1000 and the footer at 1200 that is 225 bytes.
        qint64 left = footerAt + 1 + 8 + 8 + 8 - qint64(summaryStart);
        while (left > 0) {
            // Pieces of at most 1 MiB keep memory small however long the summary is.
            const QByteArray piece = m_file.read(qMin<qint64>(left, 1 << 20));
            // Bytes are still due here, so an empty read is an error; going on would loop forever.
            if (piece.isEmpty())
                return fail(qint64(summaryStart), QStringLiteral("cannot read the summary"));
            crc = Codec::crc32(crc, piece);
            left -= piece.size();
        }
        if (crc != summaryCrc) {
            return fail(qint64(summaryStart),
                QStringLiteral("damaged: the summary's CRC is %1, the footer says %2")
                    .arg(hex(crc), hex(summaryCrc)));
        }
    }
    // readRecord() stops at this limit, so the summary's records are not handled as data.
    m_dataEnd = summaryStart != 0 ? qint64(summaryStart) : footerAt;

    // The data section's checksum includes the leading magic, so it starts from those eight bytes
    // before the first record is read.
    m_file.seek(Codec::magicSize);
    m_crc = Codec::crc32(0, first);
    quint8 opcode = 0;
    QByteArray content;
    // Consumed here because handle() treats any later header as damage. It passes through
    // readRecord() so that it counts in the checksum.
    if (!readRecord(&opcode, &content))
        return false;
    if (opcode != Codec::Header)
        return fail(Codec::magicSize, QStringLiteral("the first record is not the header"));
    return true;
}

bool McapReader::readRecord(quint8 *opcode, QByteArray *content)
{
    const qint64 at = m_file.pos();
    // Nine bytes are the smallest record, an opcode and a length. Since next() stops after the end
    // record, running out here means that none came.
    if (at + 9 > m_dataEnd)
        return fail(at, QStringLiteral("cut short: the data section ends without its end record"));
    const QByteArray head = m_file.read(9);
    if (head.size() != 9)
        return fail(at, QStringLiteral("cannot read: %1").arg(m_file.errorString()));
    *opcode = quint8(head[0]);
    const quint64 length = Codec::get<quint64>(head.constData() + 1);
    // Checked before the read, so a damaged length cannot ask for more memory than the file has
    // bytes left in the section.
    if (length > quint64(m_dataEnd - at - 9)) {
        return fail(at,
            QStringLiteral("damaged or cut short: a record of %1 bytes runs past the data "
                           "section")
                .arg(length));
    }
    *content = m_file.read(qint64(length));
    if (quint64(content->size()) != length)
        return fail(at, QStringLiteral("cannot read: %1").arg(m_file.errorString()));
    // The end record carries the checksum of all that precedes it, so it must not be counted
    // itself.
    if (*opcode != Codec::DataEnd) {
        m_crc = Codec::crc32(m_crc, head);
        m_crc = Codec::crc32(m_crc, *content);
    }
    return true;
}

bool McapReader::takeChunkRecord(quint8 *opcode, QByteArrayView *content)
{
    const qsizetype left = m_chunk.size() - m_chunkAt;
    // The length is read only if a whole record head is left; 0 merely fills in until the next
    // test fails. With 30 bytes left, a content of up to 21 is accepted.
    const quint64 length = left >= 9 ? Codec::get<quint64>(m_chunk.constData() + m_chunkAt + 1) : 0;
    if (left < 9 || length > quint64(left - 9)) {
        // A position inside decompressed data has no byte in the file, so errors name the record
        // that holds the chunk.
        return fail(m_chunkOffset,
            QStringLiteral("damaged: a record in the chunk runs past the chunk's end"));
    }
    *opcode = quint8(m_chunk[m_chunkAt]);
    *content = QByteArrayView(m_chunk).sliced(m_chunkAt + 9, qsizetype(length));
    // The content handed out is a view into m_chunk and stays valid only until the chunk is
    // cleared or replaced.
    m_chunkAt += 9 + qsizetype(length);
    return true;
}

bool McapReader::openChunk(QByteArrayView content, qint64 at)
{
    Fields fields(content);
    quint64 start = 0;
    quint64 end = 0;
    quint64 size = 0;
    quint32 crc = 0;
    QByteArray compression;
    quint64 length = 0;
    QByteArrayView records;
    // The fields must be read in this order. The time range is read only to move the cursor past
    // it. The length is compared unsigned before the cast, so a huge value cannot turn negative.
    if (!fields.number(&start) || !fields.number(&end) || !fields.number(&size)
        || !fields.number(&crc) || !fields.string(&compression) || !fields.number(&length)
        || length > quint64(fields.rest().size()) || !fields.bytes(qint64(length), &records))
        return fail(at, QStringLiteral("damaged: a chunk's fields run past the record"));
    // Must come before decompress(), which allocates the claimed size at once.
    if (size > maxChunkBytes) {
        return fail(at,
            QStringLiteral("a chunk of %1 bytes uncompressed, more than the %2 read")
                .arg(size)
                .arg(maxChunkBytes));
    }
    QString error;
    if (!Codec::decompress(compression, records, size, &m_chunk, &error))
        return fail(at, QStringLiteral("damaged: %1").arg(error));
    // Taken over the uncompressed records. A stored value of zero means the chunk carries no
    // checksum.
    const quint32 actual = Codec::crc32(0, m_chunk);
    if (crc != 0 && actual != crc) {
        return fail(at,
            QStringLiteral("damaged: a chunk's CRC is %1, the chunk says %2")
                .arg(hex(actual), hex(crc)));
    }
    // From here next() takes its records from m_chunk. An empty chunk needs no special case:
    // next() sees an empty buffer and goes on with the file.
    m_chunkAt = 0;
    m_chunkOffset = at;
    return true;
}

// Returns false only on failure; whether *message was filled is told by *isMessage. After a
// failure *message may be partly written.
bool McapReader::handle(
    quint8 opcode, QByteArrayView content, qint64 at, Message *message, bool *isMessage)
{
    *isMessage = false;
    Fields fields(content);
    switch (opcode) {
    case Codec::Header:
    case Codec::Footer:
        return fail(at, QStringLiteral("damaged: a header or footer inside the data section"));
    case Codec::Channel: {
        Channel channel;
        // Read only to step over its two bytes to the topic.
        quint16 schema = 0;
        if (!fields.number(&channel.id) || !fields.number(&schema) || !fields.string(&channel.topic)
            || !fields.string(&channel.messageEncoding))
            return fail(at, QStringLiteral("damaged: a channel's fields run past the record"));
        m_channels.insert(channel.id, channel);
        return true;
    }
    case Codec::Message: {
        if (!fields.number(&message->channel) || !fields.number(&message->sequence)
            || !fields.number(&message->logTime))
            return fail(at, QStringLiteral("damaged: a message shorter than its fields"));
        // Not passed on, but it must be consumed for rest() to start at the payload. The fields
        // take 2 + 4 + 8 + 8 = 22 bytes, so a 30-byte record has 8 bytes of payload.
        quint64 published = 0;
        if (!fields.number(&published))
            return fail(at, QStringLiteral("damaged: a message shorter than its fields"));
        // Guarantees that channel() finds the channel of each message handed out.
        if (!m_channels.contains(message->channel)) {
            return fail(at,
                QStringLiteral("damaged: a message on channel %1, which no channel record before "
                               "it names")
                    .arg(message->channel));
        }
        // Copied, because content points into a buffer that next() clears or releases as it moves
        // on.
        message->data = fields.rest().toByteArray();
        *isMessage = true;
        return true;
    }
    case Codec::Metadata: {
        QByteArray name;
        quint32 size = 0;
        QByteArrayView map;
        // The size counts the map's bytes, not its entries.
        if (!fields.string(&name) || !fields.number(&size) || !fields.bytes(size, &map))
            return fail(at, QStringLiteral("damaged: a metadata record's fields run past it"));
        Fields entries(map);
        Entries list;
        // Ends for any input: a pair takes at least its two four-byte lengths, or string() fails.
        // Repeated keys are kept, in file order.
        while (!entries.rest().isEmpty()) {
            QByteArray key;
            QByteArray value;
            if (!entries.string(&key) || !entries.string(&value))
                return fail(at, QStringLiteral("damaged: a metadata entry runs past its map"));
            list.append({key, value});
        }
        m_metadata.append({name, list});
        return true;
    }
    case Codec::Chunk:
        // Reached only for records from the file, as next() refuses a chunk within a chunk; so
        // m_chunk is not replaced while content points into it.
        return openChunk(content, at);
    case Codec::DataEnd: {
        quint32 crc = 0;
        if (!fields.number(&crc))
            return fail(at, QStringLiteral("damaged: a data end record without its CRC"));
        // m_crc stands at the last record before this one, as readRecord() left this one out. Zero
        // means that no checksum was written.
        if (crc != 0 && crc != m_crc) {
            return fail(at,
                QStringLiteral("damaged: the data section's CRC is %1, its end record says %2")
                    .arg(hex(m_crc), hex(crc)));
        }
        // Set without an error text, which marks the regular end.
        m_ended = true;
        return true;
    }
    default:
        // Schemas, indexes, attachments and records of later versions: not
        // needed to read the messages.
        return true;
    }
}

// Loops over records that yield no message, such as channels and metadata, until one does or
// reading ends.
bool McapReader::next(Message *message)
{
    for (;;) {
        quint8 opcode = 0;
        bool isMessage = false;
        if (!m_chunk.isEmpty()) {
            // The chunk is used up; emptying it sends the next round back to the file, which
            // already stands behind the chunk record.
            if (m_chunkAt == m_chunk.size()) {
                m_chunk.clear();
                continue;
            }
            QByteArrayView content;
            if (!takeChunkRecord(&opcode, &content))
                return false;
            // Filtered before handle(), which would otherwise accept metadata, a nested chunk or
            // an end record from inside a chunk.
            if (opcode != Codec::Schema && opcode != Codec::Channel && opcode != Codec::Message)
                return fail(m_chunkOffset,
                    QStringLiteral("damaged: a chunk holds a record of "
                                   "another kind than schema, channel "
                                   "or message"));
            if (!handle(opcode, content, m_chunkOffset, message, &isMessage))
                return false;
        } else {
            // Keeps returning false after the end or an error, without touching the file.
            if (m_ended || !m_error.isEmpty())
                return false;
            // Taken before the read moves the file on, so errors name the record's first byte.
            const qint64 at = m_file.pos();
            QByteArray content;
            if (!readRecord(&opcode, &content) || !handle(opcode, content, at, message, &isMessage))
                return false;
            // handle() has just met the end record: a success there, but no message to return.
            if (m_ended)
                return false;
        }
        if (isMessage)
            return true;
    }
}

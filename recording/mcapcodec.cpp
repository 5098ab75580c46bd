/*
 * Turns record contents into framed bytes and chunk data into compressed bytes and back, and
 * computes the checksum that guards both. The state its methods share is a constant table, so they
 * can be called in any order and from several threads. Which codecs exist is settled by two build
 * flags; the list of names tested in canCompress() has to match the branches in compress() and
 * decompress(). Failure comes back as an empty array from compress() and as false from
 * decompress().
 */
#include "mcapcodec.h"

#include <QCoreApplication>

#include <array>

#ifdef QX31_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef QX31_HAVE_LZ4
#include <lz4frame.h>
#endif

namespace {

// Each entry is the remainder of one byte value after eight shifts, lowest bit first. For n = 128,
// seven shifts bring c to 1, and the eighth finds the low bit set and leaves 0xedb88320.
constexpr std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> table {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Built at compile time, so it is ready even for code that runs during static initialisation.
constexpr std::array<quint32, 256> table = crcTable();

QString tr(const char *text)
{
    return QCoreApplication::translate("McapCodec", text);
}

} // namespace

quint32 McapCodec::crc32(quint32 crc, QByteArrayView bytes)
{
    // The inversions here and at the return cancel between calls, so a checksum can be built in
    // pieces: crc32(crc32(0, a), b) equals that of a followed by b. Start with 0; empty input
    // returns crc unchanged.
    quint32 c = ~crc;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return ~c;
}

QByteArray McapCodec::record(Opcode opcode, const QByteArray &content)
{
    QByteArray out;
    // Nine bytes of framing: one of opcode, eight of length. The length counts the content alone,
    // so 20 bytes of content say 20 and give a 29-byte record.
    out.reserve(content.size() + 9);
    put<quint8>(out, opcode);
    put<quint64>(out, quint64(content.size()));
    out.append(content);
    return out;
}

bool McapCodec::canCompress(QByteArrayView compression)
{
    if (compression.isEmpty())
        return true;
#ifdef QX31_HAVE_ZSTD
    if (compression == "zstd")
        return true;
#endif
#ifdef QX31_HAVE_LZ4
    if (compression == "lz4")
        return true;
#endif
    return false;
}

QByteArray McapCodec::compress(QByteArrayView compression, QByteArrayView data)
{
#ifdef QX31_HAVE_ZSTD
    if (compression == "zstd") {
        // The worst-case bound leaves the codec enough room even for data that does not shrink;
        // the resize below cuts the array to what was written.
        QByteArray out(qsizetype(ZSTD_compressBound(size_t(data.size()))), Qt::Uninitialized);
        // Level 3 costs the writing thread about 1 % of a core at 4,000
        // messages a second and keeps a tenth of the bytes.
        const size_t size = ZSTD_compress(
            out.data(), size_t(out.size()), data.data(), size_t(data.size()), ZSTD_CLEVEL_DEFAULT);
        if (ZSTD_isError(size))
            return {};
        out.resize(qsizetype(size));
        return out;
    }
#endif
#ifdef QX31_HAVE_LZ4
    if (compression == "lz4") {
        LZ4F_preferences_t preferences {};
        // Puts the uncompressed size into the frame header. The same preferences must go to the
        // bound and to the compression, as the bound depends on them.
        preferences.frameInfo.contentSize = quint64(data.size());
        QByteArray out(qsizetype(LZ4F_compressFrameBound(size_t(data.size()), &preferences)),
            Qt::Uninitialized);
        const size_t size = LZ4F_compressFrame(
            out.data(), size_t(out.size()), data.data(), size_t(data.size()), &preferences);
        if (LZ4F_isError(size))
            return {};
        out.resize(qsizetype(size));
        return out;
    }
#endif
    // Reached with the empty name, but also with a name this build has no codec for. Ask
    // canCompress() before writing that name into a chunk.
    return data.toByteArray();
}

bool McapCodec::decompress(
    QByteArrayView compression, QByteArrayView data, quint64 size, QByteArray *out, QString *error)
{
    if (compression.isEmpty()) {
        // Stored data has no frame to check, so the two sizes are compared directly.
        if (quint64(data.size()) != size) {
            *error
                = tr("an uncompressed chunk of %1 bytes says it has %2").arg(data.size()).arg(size);
            return false;
        }
        *out = data.toByteArray();
        return true;
    }
    if (!canCompress(compression)) {
        *error = tr("a chunk compressed with \"%1\", which this build cannot read")
                     .arg(QString::fromUtf8(compression).left(20));
        return false;
    }
    // Allocates the full claimed size before anything is decoded, so the caller must limit size
    // first, as McapReader::openChunk() does.
    out->resize(qsizetype(size));
#ifdef QX31_HAVE_ZSTD
    if (compression == "zstd") {
        // The output room is exactly size: a longer frame ends in an error, a shorter one in a
        // result that differs from size.
        const size_t result
            = ZSTD_decompress(out->data(), size_t(size), data.data(), size_t(data.size()));
        if (ZSTD_isError(result) || result != size) {
            *error = ZSTD_isError(result)
                ? tr("a chunk does not decompress: %1")
                      .arg(QLatin1String(ZSTD_getErrorName(result)))
                : tr("a chunk decompresses to %1 bytes, not the %2 it says").arg(result).arg(size);
            return false;
        }
        return true;
    }
#endif
#ifdef QX31_HAVE_LZ4
    if (compression == "lz4") {
        LZ4F_dctx *context = nullptr;
        if (LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION))) {
            *error = tr("no memory to decompress a chunk");
            return false;
        }
        size_t inDone = 0;
        size_t outDone = 0;
        // The decoder returns 0 once the frame is complete, otherwise a hint of how much input it
        // wants next. Starting at 1 lets the loop begin.
        size_t result = 1;
        while (result != 0 && inDone < size_t(data.size()) && outDone <= size) {
            // Both in and room go in as what is available and come back as what was consumed and
            // produced. Room may be 0 once the output is full, while the frame's end mark is still
            // to be read.
            size_t in = size_t(data.size()) - inDone;
            size_t room = size_t(size) - outDone;
            result = LZ4F_decompress(
                context, out->data() + outDone, &room, data.data() + inDone, &in, nullptr);
            if (LZ4F_isError(result))
                break;
            inDone += in;
            outDone += room;
            // Without progress in either direction the loop would not end.
            if (in == 0 && room == 0)
                break;
        }
        // Freed before the result is judged, so the failure return below does not leak it.
        LZ4F_freeDecompressionContext(context);
        if (LZ4F_isError(result) || result != 0 || outDone != size) {
            *error = LZ4F_isError(result)
                ? tr("a chunk does not decompress: %1")
                      .arg(QLatin1String(LZ4F_getErrorName(result)))
                : tr("a chunk decompresses to other than the %1 bytes it says").arg(size);
            return false;
        }
        return true;
    }
#endif
    // canCompress() has already turned away names without a branch above, so no error text is set
    // here.
    return false;
}

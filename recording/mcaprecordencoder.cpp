/*
 * Turns recorded events into MCAP messages in two steps. The static append functions format events
 * as tagged text lines and touch no encoder state, so a batch can be filled without an encoder at
 * hand. encode() splits such a batch, parses each line back and passes it to add(), which works
 * out log time and channel and gives the JSON message to the writer. Callers that already hold
 * rows can use add() directly.
 */
#include "mcaprecordencoder.h"

#include <charconv>

namespace {

// A batch is one event a line: a tag, then the event. The tag of a row is its
// command source; the link's health has one of its own.
constexpr char linkHealthTag = 'h';

char sourceTag(RecordRow::Source source)
{
    switch (source) {
    case RecordRow::Source::Tool:
        return 't';
    case RecordRow::Source::Reconnect:
        return 'r';
    case RecordRow::Source::Unknown:
        break;
    }
    return 'u';
}

// Reads the number at the front of fields and moves fields past the next comma: "12,3.5" gives 12
// and leaves "3.5". After the last field the view is empty and a further call fails, so a line
// with too few fields is noticed.
template <typename Number> bool readNumber(QByteArrayView &fields, Number *out)
{
    const qsizetype comma = fields.indexOf(',');
    const QByteArrayView field = comma < 0 ? fields : fields.first(comma);
    const std::from_chars_result result
        = std::from_chars(field.data(), field.data() + field.size(), *out);
    fields = comma < 0 ? QByteArrayView() : fields.sliced(comma + 1);
    return result.ec == std::errc();
}

} // namespace

// The writer's own begin() comes first, before any schema, channel or metadata record is added.
McapRecordEncoder::McapRecordEncoder(
    const McapRecordFormat::Info &info, const QByteArray &compression)
    : m_writer(compression)
    , m_startNs(info.startNs)
{
    m_writer.begin("", info.tool.toUtf8());
    McapRecordFormat::begin(m_writer, info);
}

void McapRecordEncoder::appendRow(QByteArray &batch, const RecordRow &row)
{
    batch.append(sourceTag(row.source));
    row.appendTo(batch);
}

// The order of the fields is the one encode() reads them in; change both together.
void McapRecordEncoder::appendLinkHealth(
    QByteArray &batch, const McapRecordFormat::LinkHealthSample &sample)
{
    batch.append(linkHealthTag);
    RecordRow::appendNumber(batch, sample.recMs);
    batch.append(',');
    RecordRow::appendNumber(batch, sample.datagramsPerSecond);
    batch.append(',');
    RecordRow::appendNumber(batch, sample.lostShare);
    batch.append(',');
    RecordRow::appendNumber(batch, sample.newestAgeMs);
    batch.append(sample.stale ? ",1\n" : ",0\n");
}

// Both checks come before addMessage(), so a refused row leaves the writer untouched.
bool McapRecordEncoder::add(const RecordRow &row, QString *error)
{
    quint64 logTime = 0;
    if (!McapRecordFormat::logTime(m_startNs, row.recMs, &logTime)) {
        *error
            = QStringLiteral("rec_ms %1 lies beyond the log times an MCAP file has").arg(row.recMs);
        return false;
    }
    const quint16 channel = McapRecordFormat::channel(row);
    if (channel == 0) {
        *error = QStringLiteral("a state of motor %1, which has no channel").arg(row.motor);
        return false;
    }
    m_writer.addMessage(channel, logTime, McapRecordFormat::json(row));
    return true;
}

// A sample whose time has no log time is dropped without a word, since there is no error to hand
// back.
void McapRecordEncoder::add(const McapRecordFormat::LinkHealthSample &sample)
{
    quint64 logTime = 0;
    if (!McapRecordFormat::logTime(m_startNs, sample.recMs, &logTime))
        return;
    m_writer.addMessage(
        McapRecordFormat::linkHealthChannel(), logTime, McapRecordFormat::json(sample));
}

QByteArray McapRecordEncoder::encode(const QByteArray &batch)
{
    // Every line was written by appendRow() or appendLinkHealth() on the
    // recorder's side; one that does not read is left out.
    qsizetype start = 0;
    while (start < batch.size()) {
        qsizetype end = batch.indexOf('\n', start);
        // A last line without a newline still counts, up to the end of the batch.
        if (end < 0)
            end = batch.size();
        const QByteArrayView line = QByteArrayView(batch).sliced(start, end - start);
        start = end + 1;
        if (line.isEmpty())
            continue;
        if (line[0] == linkHealthTag) {
            QByteArrayView fields = line.sliced(1);
            McapRecordFormat::LinkHealthSample sample;
            // The flag travels as 0 or 1 and is read as an int, because from_chars has no bool.
            int stale = 0;
            if (readNumber(fields, &sample.recMs) && readNumber(fields, &sample.datagramsPerSecond)
                && readNumber(fields, &sample.lostShare) && readNumber(fields, &sample.newestAgeMs)
                && readNumber(fields, &stale)) {
                sample.stale = stale != 0;
                add(sample);
            }
            continue;
        }
        RecordRow row;
        QString error;
        if (!RecordRow::parse(line.sliced(1), &row, &error))
            continue;
        // The source comes from the tag, set after parse() has filled the row.
        row.source = line[0] == 't' ? RecordRow::Source::Tool
            : line[0] == 'r'        ? RecordRow::Source::Reconnect
                                    : RecordRow::Source::Unknown;
        add(row, &error);
    }
    return m_writer.take();
}

// qx31export: converts a recording of the tool between its CSV file
// (docs/recording.md) and MCAP (docs/mcap.md), either way and exact to the
// bit, and writes a recording's message A as a per-motor CSV file.

#include "mcapcodec.h"
#include "mcaprecordencoder.h"
#include "mcaprecordformat.h"
#include "recorder.h"
#include "recordreader.h"
#include "recordrow.h"
#include "widecsvwriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSaveFile>
#include <QTextStream>

#include <cmath>
#include <memory>

namespace {

// Exit code for a wrong command line and for a recording that does not read or convert; success is
// 0.
constexpr int BadInput = 2;
// Exit code when the output file cannot be opened, written or put in place.
constexpr int CannotWrite = 1;
// Output is written in pieces of about this size.
constexpr qsizetype pieceBytes = 1 << 20;

// Hands the code back after printing, so that main can return the call itself and end there.
int fail(const QString &message, int code = BadInput)
{
    QTextStream(stderr) << "qx31export: " << message << Qt::endl;
    return code;
}

bool parseSeconds(const QString &text, double *ms)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0)
        return false;
    *ms = seconds * 1000;
    return true;
}

// The rows of a file as one output format writes them.
class Output
{
public:
    virtual ~Output() = default;
    // Appends to out whatever the row makes ready, which may be nothing yet. On false main gives
    // up the whole conversion and reports error.
    virtual bool add(const RecordRow &row, QByteArray &out, QString *error) = 0;
    // Called once, after the last row, for what the format held back until then; not reached when
    // reading or adding failed.
    virtual void finish(QByteArray &out) = 0;
};

class CsvOutput : public Output
{
public:
    // The header goes into the buffer on construction, before a row can be added, so a recording
    // without rows still gives a file with its header.
    explicit CsvOutput(QByteArray &out) { out.append(RecordRow::header()); }
    bool add(const RecordRow &row, QByteArray &out, QString *) override
    {
        row.appendTo(out);
        return true;
    }
    void finish(QByteArray &) override { }
};

class WideOutput : public Output
{
public:
    WideOutput(QByteArray &out, double fromMs, double toMs)
        : m_fromMs(fromMs)
        , m_toMs(toMs)
    {
        out.append(WideCsvWriter::header());
    }
    bool add(const RecordRow &row, QByteArray &out, QString *) override
    {
        // Both ends are included: --from 1 --to 2 keeps the rows at 1000 ms and at 2000 ms. A row
        // outside is skipped, which is no error.
        if (double(row.recMs) >= m_fromMs && double(row.recMs) <= m_toMs)
            m_writer.add(row, out);
        return true;
    }
    void finish(QByteArray &out) override { m_writer.finish(out); }

private:
    WideCsvWriter m_writer;
    double m_fromMs;
    double m_toMs;
};

class McapOutput : public Output
{
public:
    McapOutput(const McapRecordFormat::Info &info, const QByteArray &compression)
        : m_encoder(info, compression)
    {
    }
    bool add(const RecordRow &row, QByteArray &out, QString *error) override
    {
        if (!m_encoder.add(row, error))
            return false;
        // Moved out after each row so that main can write the output in pieces; what the encoder
        // still holds comes with take() in finish().
        out.append(m_encoder.takeClosed());
        return true;
    }
    void finish(QByteArray &out) override
    {
        // The order fixes the file's layout: the remaining rows' bytes go first, are acknowledged
        // with committed(), and the bytes from end() close the file.
        out.append(m_encoder.take());
        m_encoder.committed();
        out.append(m_encoder.end(true));
    }

private:
    McapRecordEncoder m_encoder;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qx31export"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts a recording of qx31view between CSV and MCAP (the format by the output "
        "file's extension: .mcap is MCAP, anything else CSV; the input's by its content), "
        "exact to the bit either way, or with --wide writes its message A as a CSV file "
        "with one line per board time and a column per motor and signal."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("in"), QStringLiteral("A recording (CSV or MCAP)."));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("The file to write."));
    const QCommandLineOption wideOption(
        QStringLiteral("wide"), QStringLiteral("Write the per-motor CSV file of message A."));
    const QCommandLineOption fromOption(QStringLiteral("from"),
        QStringLiteral("With --wide: only samples from this many seconds after the start of "
                       "the recording (rec_ms)."),
        QStringLiteral("s"));
    const QCommandLineOption toOption(QStringLiteral("to"),
        QStringLiteral("With --wide: only samples up to this many seconds after the start."),
        QStringLiteral("s"));
    const QCommandLineOption compressionOption(QStringLiteral("compression"),
        QStringLiteral("The MCAP chunks' compression: zstd, lz4 or none (default: %1).")
            .arg(McapWriter::defaultCompression().isEmpty()
                    ? QStringLiteral("none")
                    : QString::fromLatin1(McapWriter::defaultCompression())),
        QStringLiteral("name"));
    parser.addOptions({wideOption, fromOption, toOption, compressionOption});
    // parse() instead of process(), which would exit by itself with code 1 on a bad option; this
    // way it ends with BadInput. In return the help options have to be answered by hand, before
    // the arguments are counted, so that --help works alone.
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() != 2)
        return fail(QStringLiteral("expected IN and OUT, got %1 arguments").arg(files.size()));
    const bool wide = parser.isSet(wideOption);
    if (!wide && (parser.isSet(fromOption) || parser.isSet(toOption)))
        return fail(QStringLiteral("--from and --to go with --wide only"));
    double fromMs = 0;
    // Infinity, so that without --to no row is too late.
    double toMs = HUGE_VAL;
    if (parser.isSet(fromOption) && !parseSeconds(parser.value(fromOption), &fromMs))
        return fail(QStringLiteral("--from: not a number of seconds, 0 or more"));
    if (parser.isSet(toOption) && !parseSeconds(parser.value(toOption), &toMs))
        return fail(QStringLiteral("--to: not a number of seconds, 0 or more"));
    // --wide goes before the extension: with it even an output named x.mcap is written as CSV.
    const bool mcap = !wide && Recorder::formatOf(files[1]) == Recorder::Format::Mcap;
    QByteArray compression = McapWriter::defaultCompression();
    if (parser.isSet(compressionOption)) {
        const QString name = parser.value(compressionOption);
        // "none" is kept as an empty array, the form defaultCompression() also uses for it. An
        // empty name on the command line is therefore refused separately below, so that it cannot
        // pass for "none".
        compression = name == QLatin1String("none") ? QByteArray() : name.toLatin1();
        if (!mcap)
            return fail(QStringLiteral("--compression goes with an MCAP output only"));
        if (name.isEmpty() || !McapCodec::canCompress(compression))
            return fail(QStringLiteral("--compression: %1 is not one this build writes").arg(name));
    }

    RecordReader reader;
    if (!reader.open(files[0]))
        return fail(reader.errorString());
    // Opened after the input, so that an unreadable recording does not touch the output. QSaveFile
    // writes to a temporary file and replaces the target at commit(); each earlier return leaves
    // an existing file as it was.
    QSaveFile file(files[1]);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("%1: %2").arg(files[1], file.errorString()), CannotWrite);

    QByteArray out;
    std::unique_ptr<Output> output;
    RecordRow row;
    bool haveRow = false;
    if (mcap) {
        // The metadata record from the leading meta rows.
        McapRecordFormat::Info info;
        QList<RecordRow> meta;
        // The encoder needs the metadata when it is built, so the leading meta rows are read
        // ahead. The first row of another kind ends the loop and stays in row with haveRow true,
        // and the main loop below starts with it instead of reading on.
        while ((haveRow = reader.next(&row)) && row.event == RecordRow::Event::Meta)
            meta.append(row);
        // When a name comes twice the later text wins. Names not listed here do not reach info,
        // but their rows are still written below.
        for (const RecordRow &m : std::as_const(meta)) {
            if (m.name == QLatin1String("tool"))
                info.tool = m.text;
            else if (m.name == QLatin1String("address"))
                info.address = m.text;
            else if (m.name == QLatin1String("firmware"))
                info.firmware = m.text;
            else if (m.name == QLatin1String("robot"))
                info.robot = m.text;
            else if (m.name == QLatin1String("started"))
                info.started = m.text;
        }
        info.startNs = McapRecordFormat::startNs(info.started);
        output = std::make_unique<McapOutput>(info, compression);
        QString error;
        // The meta rows are written as rows too, since info holds just five of their names and the
        // conversion has to be exact. An error here names the file without a line, because the
        // reader has already read past these rows.
        for (const RecordRow &m : std::as_const(meta)) {
            if (!output->add(m, out, &error))
                return fail(QStringLiteral("%1: %2").arg(files[0], error));
        }
    } else if (wide) {
        output = std::make_unique<WideOutput>(out, fromMs, toMs);
        haveRow = reader.next(&row);
    } else {
        output = std::make_unique<CsvOutput>(out);
        haveRow = reader.next(&row);
    }
    while (haveRow) {
        QString error;
        if (!output->add(row, out, &error))
            return fail(
                QStringLiteral("%1:%2: %3").arg(files[0]).arg(reader.lineNumber()).arg(error));
        // Keeps memory use from growing with the recording's length: once 1048576 bytes have
        // gathered they are written and the buffer starts again.
        if (out.size() >= pieceBytes) {
            if (file.write(out) != out.size())
                return fail(
                    QStringLiteral("%1: %2").arg(files[1], file.errorString()), CannotWrite);
            out.clear();
        }
        // next() gives false at the end and on a reading error alike; errorString() after the loop
        // tells them apart.
        haveRow = reader.next(&row);
    }
    // A file that does not read whole is not converted at all.
    if (!reader.errorString().isEmpty())
        return fail(reader.errorString());
    output->finish(out);
    // A short write skips commit(), so an incomplete file never takes the target's place.
    if (file.write(out) != out.size() || !file.commit())
        return fail(QStringLiteral("%1: %2").arg(files[1], file.errorString()), CannotWrite);
    return 0;
}

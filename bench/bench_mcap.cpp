// CPU time of an MCAP recording against a CSV one, for 60 s of message A from
// 4 motors at 1 kHz (240,000 samples, with a speed that moves as a motor's
// does), handed over in batches of 100 ms as the recorder does: the GUI
// thread's share (formatting the rows, the same for both), the writing
// thread's (for MCAP: the rows read back, their JSON, chunks, zstd, indexes,
// the end), and reading the file back row by row. Every figure is the
// thread's CPU time, round after round.
//
// Prints, for grepping: "format rows ms", "encode ms", "read MCAP ms", "read
// CSV ms" (median, P10 to P90), "encode / board time: R" and the files' sizes.
//
// Usage: bench_mcap [--rounds N]   (default 5)

#include "spread.h"
#include "threadclock.h"
#include "mcaprecordencoder.h"
#include "recordreader.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

void print(const char *what, const std::vector<double> &values)
{
    const Spread s = spread(values);
    std::printf("%s: %.1f (%.1f to %.1f)\n", what, s.median, s.low, s.high);
}

double readAll(const QString &path, qint64 *rows)
{
    const double start = threadMilliseconds();
    RecordReader reader;
    RecordRow row;
    *rows = 0;
    if (reader.open(path)) {
        while (reader.next(&row))
            ++*rows;
    }
    if (!reader.errorString().isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(reader.errorString()));
    return threadMilliseconds() - start;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
    const int rounds = at >= 0 ? std::max(1, arguments.value(at + 1).toInt()) : 5;
    constexpr int seconds = 60;
    constexpr int batchMs = 100;
    QTemporaryDir dir;

    std::vector<double> format, encode, readMcap, readCsv;
    qint64 mcapBytes = 0;
    qint64 csvBytes = 0;
    qint64 rows = 0;
    for (int round = 0; round < rounds; ++round) {
        McapRecordEncoder encoder({});
        QFile mcap(dir.filePath(QStringLiteral("bench.mcap")));
        QFile csv(dir.filePath(QStringLiteral("bench.csv")));
        if (!mcap.open(QIODevice::WriteOnly) || !csv.open(QIODevice::WriteOnly))
            return 1;
        csv.write(RecordRow::header());
        double formatMs = 0;
        double encodeMs = 0;
        double start = threadMilliseconds();
        QByteArray first = encoder.encode({});
        encodeMs += threadMilliseconds() - start;
        mcap.write(first);
        for (int batch = 0; batch < seconds * 1000 / batchMs; ++batch) {
            QByteArray events;
            QByteArray lines;
            start = threadMilliseconds();
            for (int ms = 0; ms < batchMs; ++ms) {
                const quint32 time = quint32(batch * batchMs + ms);
                for (quint32 motor = 0; motor < 4; ++motor) {
                    const float speed = float(300 * std::sin(time * 0.001 + motor));
                    const RecordRow row = RecordRow::messageA(time, motor,
                        {time, 300, speed, speed / 150, int(speed), int(time * 3)});
                    McapRecordEncoder::appendRow(events, row);
                    row.appendTo(lines);
                }
            }
            formatMs += (threadMilliseconds() - start) / 2; // each format its own half
            start = threadMilliseconds();
            const QByteArray bytes = encoder.encode(events);
            encoder.committed();
            encodeMs += threadMilliseconds() - start;
            mcap.write(bytes);
            csv.write(lines);
        }
        start = threadMilliseconds();
        mcap.write(encoder.end(true));
        encodeMs += threadMilliseconds() - start;
        mcapBytes = mcap.size();
        csvBytes = csv.size();
        mcap.close();
        csv.close();
        format.push_back(formatMs);
        encode.push_back(encodeMs);
        readMcap.push_back(readAll(mcap.fileName(), &rows));
        readCsv.push_back(readAll(csv.fileName(), &rows));
    }
    std::printf("samples: %d, rows read back: %lld, rounds: %d\n", seconds * 4000,
        static_cast<long long>(rows), rounds);
    print("format rows ms (GUI thread, either format)", format);
    print("encode ms (writing thread, MCAP)", encode);
    print("read MCAP ms", readMcap);
    print("read CSV ms", readCsv);
    std::printf("encode / board time: %.4f\n", spread(encode).median / (seconds * 1000.0));
    std::printf("MCAP bytes: %lld (%.1f per sample), CSV bytes: %lld (%.1f per sample)\n",
        static_cast<long long>(mcapBytes), double(mcapBytes) / (seconds * 4000),
        static_cast<long long>(csvBytes), double(csvBytes) / (seconds * 4000));
    return 0;
}

#ifndef MCAPRECORDENCODER_H
#define MCAPRECORDENCODER_H

#include "mcaprecordformat.h"
#include "mcapwriter.h"
#include "recordencoder.h"
#include "recordrow.h"

#include <QByteArray>
#include <QString>

// A recording's events as an MCAP file (McapRecordFormat): the recorder's
// writing thread hands it the batches the recorder collected (each event
// formatted as its CSV row, so that both files say the same to the bit), and
// qx31export hands it the rows of a CSV file.
class McapRecordEncoder : public RecordEncoder
{
public:
    explicit McapRecordEncoder(const McapRecordFormat::Info &info,
        const QByteArray &compression = McapWriter::defaultCompression());

    // Appends an event to a batch for encode().
    static void appendRow(QByteArray &batch, const RecordRow &row);
    static void appendLinkHealth(
        QByteArray &batch, const McapRecordFormat::LinkHealthSample &sample);

    // Adds an event; false with the reason when it cannot be written (a row
    // whose time lies beyond what a log time holds, a row of no channel).
    bool add(const RecordRow &row, QString *error);
    void add(const McapRecordFormat::LinkHealthSample &sample);
    // The bytes built since the last take: whole chunks with their indexes.
    QByteArray take() { return m_writer.take(); }
    // Those bytes, the open chunk left open to fill.
    QByteArray takeClosed() { return m_writer.takeClosed(); }

    QByteArray encode(const QByteArray &batch) override;
    void committed() override { m_writer.commit(); }
    QByteArray end(bool full) override { return m_writer.end(full); }
    bool forgetLastCommit() override { return m_writer.forgetLastCommit(); }

private:
    McapWriter m_writer;
    quint64 m_startNs;
};

#endif // MCAPRECORDENCODER_H

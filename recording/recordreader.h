#ifndef RECORDREADER_H
#define RECORDREADER_H

#include "recordrow.h"

#include <QFile>
#include <QList>
#include <QString>

#include <memory>

class McapReader;

// Reads a recording row by row, checking every line: the header first, then
// one event per line with its times never going back. An error names the file
// and the line and stops the reading. A pipe or standard input is read to its
// end; a named pipe that no program writes to is refused at once, not waited
// for.
//
// An MCAP recording of the tool's (docs/mcap.md) reads as the CSV file of the
// same recording would, row for row and bit for bit; its "lines" are its
// messages, counted from 1 (the link's health has no row and is skipped), and
// a file cut short or damaged is refused with the reason.
class RecordReader
{
public:
    // A recording of 4 motors at 1 kHz fills this in about an hour.
    static constexpr qint64 defaultMaxFileSize = qint64(1) << 30;
    // No line of ours comes near this; a longer one is not a recording.
    static constexpr qint64 maxLineLength = 4096;

    explicit RecordReader(qint64 maxFileSize = defaultMaxFileSize);
    ~RecordReader();
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    // Opens the file ("-": standard input) and reads its header.
    bool open(const QString &path);
    // The next row; false at the end of the file (errorString() empty) or on
    // an error.
    bool next(RecordRow *row);
    QString errorString() const { return m_error; }
    // Whether the error is in the file's last line and that line has no line
    // end: a recording cut off where its writer was killed.
    bool errorInCutLastLine() const { return !m_error.isEmpty() && m_cutLine; }
    // Every row of a file, or those before the first error, which then is in
    // *error (empty when the whole file read).
    static QList<RecordRow> readAll(const QString &path, QString *error);
    qint64 lineNumber() const { return m_line; }

private:
    bool fail(const QString &message);
    bool nextMcap(RecordRow *row);
    bool openFile(const QString &path);

    qint64 m_maxFileSize;
    QFile m_file;
    // As errors name it.
    QString m_name;
    qint64 m_bytesRead = 0;
    QString m_error;
    qint64 m_line = 0;
    qint64 m_lastRecMs = 0;
    QByteArray m_buffer;
    bool m_cutLine = false;
    std::unique_ptr<McapReader> m_mcap;
    quint64 m_startNs = 0;
};

#endif // RECORDREADER_H

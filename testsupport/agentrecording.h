#ifndef AGENTRECORDING_H
#define AGENTRECORDING_H

// What an agent recorded into its rotating parts, read back so that a test
// compares it sample by sample with what a subscriber took.

#include "recordreader.h"

#include <QDir>
#include <QList>
#include <QString>

#include <array>

using MotorSamples = std::array<QList<Board::MotorSample>, Board::motorCount>;

// Every motor's samples of robot's CSV parts in directory, in order; the
// command rows into commands, when given.
inline MotorSamples agentRecording(const QString &directory, const QString &robot,
    QList<RecordRow> *commands = nullptr)
{
    MotorSamples samples;
    const QDir dir(directory);
    for (const QString &name : dir.entryList({robot + QStringLiteral("-*.csv")}, QDir::Files, QDir::Name)) {
        QString error;
        const QList<RecordRow> rows = RecordReader::readAll(dir.filePath(name), &error);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        for (const RecordRow &row : rows) {
            if (row.event == RecordRow::Event::MessageA && row.motor < Board::motorCount)
                samples[row.motor].append(row.sample);
            else if (commands && row.event == RecordRow::Event::Command)
                commands->append(row);
        }
    }
    return samples;
}

// Field by field, to the bit of each float.
inline bool sameSamples(const QList<Board::MotorSample> &a, const QList<Board::MotorSample> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Board::MotorSample &x = a[i];
        const Board::MotorSample &y = b[i];
        if (x.time != y.time || x.speedSetPoint != y.speedSetPoint || x.actualSpeed != y.actualSpeed
            || x.current != y.current || x.controlValue != y.controlValue || x.position != y.position)
            return false;
    }
    return true;
}

#endif // AGENTRECORDING_H

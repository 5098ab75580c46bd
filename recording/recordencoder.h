#ifndef RECORDENCODER_H
#define RECORDENCODER_H

#include <QByteArray>

// Turns the batches a recorder hands its writer into the bytes of a file
// format, on the writing thread, for a format whose file is more than its
// rows one after the other (MCAP: chunks, indexes and a summary at the end).
// The writer writes what it returns as it writes a batch of CSV rows, cuts a
// file back to the last whole piece on an error, and then ends the file.
class RecordEncoder
{
public:
    virtual ~RecordEncoder() = default;

    // The file's bytes for a batch as the recorder queued it.
    virtual QByteArray encode(const QByteArray &batch) = 0;
    // The bytes last encoded are in the file whole.
    virtual void committed() = 0;
    // The bytes that end the file after what was committed; with full false
    // the shortest end, for a disk without room for more.
    virtual QByteArray end(bool full) = 0;
    // Forgets the last commit, for a file cut back to the one before, so
    // that a disk with no room even for the shortest end still gets one.
    // False when there is none to forget.
    virtual bool forgetLastCommit() = 0;
};

#endif // RECORDENCODER_H

#ifndef SCOPE_SAMPLESTORE_H
#define SCOPE_SAMPLESTORE_H

#include <QList>
#include <QPointF>

namespace morlan::qt::scope {

// The samples of one channel in the order they arrived. Appending at the back
// and removing at the front both take amortised constant time: a removal only
// advances the start index, and the dead prefix is dropped once it outweighs
// the live samples, so every sample is moved at most once on average. The
// samples stay contiguous, so a drawing pass can walk them as a plain array.
class SampleStore
{
public:
    qsizetype size() const { return data.size() - head; }
    bool isEmpty() const { return data.size() == head; }

    const QPointF &at(qsizetype i) const { return data.at(head + i); }
    const QPointF &operator[](qsizetype i) const { return at(i); }
    const QPointF &first() const { return at(0); }
    const QPointF &last() const { return data.last(); }
    const QPointF *begin() const { return data.constData() + head; }
    const QPointF *end() const { return data.constData() + data.size(); }

    void append(const QPointF &sample) { data.append(sample); }
    void removeFirst(qsizetype count = 1);
    void clear();

    QList<QPointF> toList() const { return data.mid(head); }

    // Changes whenever samples leave the store, so that a drawing kept from
    // its first n samples is known to still show them while it has n or
    // more: appends alone leave it as it is.
    quint64 generation() const { return removals; }
    // How many samples have left the store since it was made: at(i) is its
    // sample number firstNumber() + i, which no other sample of it had or
    // will have, so that a summary of samples can be kept by their numbers.
    quint64 firstNumber() const { return left; }

private:
    // Below this many dead samples compacting is not worth a pass.
    static constexpr qsizetype minCompaction = 1024;

    QList<QPointF> data;
    qsizetype head = 0;
    quint64 removals = 0;
    quint64 left = 0;
};

inline void SampleStore::removeFirst(qsizetype count)
{
    if (count <= 0)
        return;
    ++removals;
    const qsizetype n = qMin(count, size());
    left += quint64(n);
    head += n;
    if (head == data.size()) {
        clear();
    } else if (head >= minCompaction && head * 2 >= data.size()) {
        data.remove(0, head);
        head = 0;
    }
}

inline void SampleStore::clear()
{
    ++removals;
    left += quint64(size());
    data.clear();
    head = 0;
}

} // namespace morlan::qt::scope

#endif // SCOPE_SAMPLESTORE_H

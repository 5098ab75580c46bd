#ifndef RINGQUEUE_H
#define RINGQUEUE_H

#include <cstddef>
#include <vector>

// A first-in first-out queue of fixed capacity, allocated once, so that a flood
// of messages can never grow the library's memory.
template <class T> class RingQueue
{
public:
    explicit RingQueue(std::size_t capacity)
        : m_items(capacity)
    {
    }

    std::size_t capacity() const { return m_items.size(); }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // False, leaving the queue as it is, when it is full.
    bool push(const T &item)
    {
        if (m_size == m_items.size())
            return false;
        m_items[(m_head + m_size) % m_items.size()] = item;
        ++m_size;
        return true;
    }

    // False, leaving item as it is, when the queue is empty.
    bool pop(T &item)
    {
        if (m_size == 0)
            return false;
        item = m_items[m_head];
        m_head = (m_head + 1) % m_items.size();
        --m_size;
        return true;
    }

    void clear()
    {
        m_head = 0;
        m_size = 0;
    }

private:
    std::vector<T> m_items;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

#endif // RINGQUEUE_H

// RecordQueue: records waiting for the thread that holds their log's lock.
#ifndef RVQLOG_RECORDQUEUE_H
#define RVQLOG_RECORDQUEUE_H

#include <atomic>
#include <cstddef>
#include <string_view>

// One record a thread has handed over and waits on. It lives on the
// waiting thread's stack: whoever writes it must not touch it after
// MarkWritten, since the waiter may return at once.
struct QueuedRecord {
    int nLogType = 0;
    std::string_view text;
    QueuedRecord* next = nullptr;

    bool IsWritten() const { return m_nState.load(std::memory_order_acquire) == kWritten; }
    // Sleeps until MarkWritten and a wake-up, or a few milliseconds at most.
    void WaitWritten();
    // Sets the record written. Returns the address to wake when its thread
    // sleeps, else null: the record itself must not be touched after this.
    std::atomic<int>* MarkWritten();
    // Wakes a thread that sleeps at the address MarkWritten gave.
    static void Wake(std::atomic<int>* word);

private:
    static constexpr int kQueued = 0;
    static constexpr int kWritten = 1;
    static constexpr int kSleeping = 2; // queued, and its thread waits in the kernel
    std::atomic<int> m_nState{kQueued};
};

// The threads a holder wakes after it has let the lock go.
class SleepersToWake {
public:
    void Add(std::atomic<int>* word); // null: nobody to wake
    void WakeAll();

private:
    static constexpr size_t kMax = 64;
    std::atomic<int>* m_words[kMax];
    size_t m_nCount = 0;
};

// A lock-free list of queued records: any thread pushes, the lock holder
// takes them all at once, oldest first.
class RecordQueue {
public:
    bool IsEmpty() const { return m_head.load(std::memory_order_acquire) == nullptr; }
    void Push(QueuedRecord* record)
    {
        record->next = m_head.load(std::memory_order_relaxed);
        while (!m_head.compare_exchange_weak(record->next, record, std::memory_order_release,
                                             std::memory_order_relaxed)) {
        }
    }
    // Every queued record, in the order they were pushed.
    QueuedRecord* TakeAll()
    {
        QueuedRecord* newestFirst = m_head.exchange(nullptr, std::memory_order_acquire);
        QueuedRecord* oldestFirst = nullptr;
        while (newestFirst) {
            QueuedRecord* next = newestFirst->next;
            newestFirst->next = oldestFirst;
            oldestFirst = newestFirst;
            newestFirst = next;
        }
        return oldestFirst;
    }
    // Forgets the records (a forked child: their threads are not there).
    void Forget() { m_head.store(nullptr, std::memory_order_relaxed); }

private:
    std::atomic<QueuedRecord*> m_head{nullptr};
};

#endif // RVQLOG_RECORDQUEUE_H

// RecordQueue: records waiting for the thread that holds their log's lock.
#ifndef RVQLOG_RECORDQUEUE_H
#define RVQLOG_RECORDQUEUE_H

#include "disk/durability.h"
#include "rvqlog_p.h"

#include <QVector>

#include <atomic>
#include <cstddef>
#include <string_view>

// One record a thread has handed over and waits on. It lives on the
// waiting thread's stack: whoever writes it must not touch it after
// MarkWritten, since the waiter may return at once. The record and the
// flag the waiter watches have a cache line each, so that neither the
// waiter's watching nor its other stack writes take the record away from
// the thread that reads it.
struct alignas(kCacheLine) QueuedRecord {
    int nLogType = 0;
    std::string_view text;
    QueuedRecord* next = nullptr;
    // Not a record but the window thread's request for the log's unsynced
    // files: the writer of the batch adds them here instead of writing.
    QVector<SyncJob>* pSyncJobs = nullptr;

    bool IsWritten() const { return m_bWritten.load(std::memory_order_acquire); }
    void MarkWritten() { m_bWritten.store(true, std::memory_order_release); }

private:
    alignas(kCacheLine) std::atomic<bool> m_bWritten{false};
};

// Per call: records written but not yet counted as written, and the syncs
// that their files need. The data syncs run once the log's lock is let go,
// so that the next batch is written meanwhile and the disk takes syncs that
// come together in one go. The directory syncs (a new file, a new date
// directory) run before: the next batch may put its records in the new
// file, sync their data and return while this batch's syncs still run.
struct PendingBatch {
    QVector<SyncJob> jobs;
    QueuedRecord* held = nullptr;

    void Hold(QueuedRecord* records)
    {
        while (records) {
            QueuedRecord* next = records->next;
            records->next = held;
            held = records;
            records = next;
        }
    }
    // Under the lock: the directories that name the batch's files.
    void SyncDirectories()
    {
        for (SyncJob& job : jobs)
            job.SyncDirectories();
    }
    // Syncs, then marks every held record written.
    void SyncAndRelease()
    {
        for (SyncJob& job : jobs)
            job.Run();
        jobs.clear();
        while (held) {
            QueuedRecord* next = held->next;
            held->MarkWritten();
            held = next;
        }
    }
};

// Where threads whose records are queued sleep: one word per log, moved on
// after every batch, so that one system call wakes every sleeper of a log
// (a wake-up per thread would cost the writer as much as the writes saved).
class BatchSignal {
public:
    // Sleeps until the next batch is written, or a few milliseconds at
    // most, unless the record is written already.
    void Wait(const QueuedRecord& record);
    // After a batch: wakes the sleepers, if any.
    void Announce();

private:
    std::atomic<int> m_nGeneration{0};
    std::atomic<int> m_nSleepers{0};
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

// Group commit: when several threads write to one log at once, the thread
// that holds the log's lock writes the records the others queued meanwhile
// together with its own, one write(2) per channel, and each waiting thread
// returns once the write that carried its line has returned.
#include "crvlog.h"

#include "spinninglocker.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// About as long as SpinningLocker tries before it sleeps: most lines are
// written within a few records' time.
constexpr int kWaitTries = 400;

// The sleep is bounded, so that a waiter also looks at the lock again now
// and then; the protocol below does not need it, it only makes sure.
constexpr long kSleepNanos = 5 * 1000 * 1000;

long Futex(std::atomic<int>& word, int op, int value, const timespec* timeout)
{
    return syscall(SYS_futex, reinterpret_cast<int*>(&word), op, value, timeout, nullptr, 0);
}

} // namespace

void SleepersToWake::Add(std::atomic<int>* word)
{
    if (!word)
        return;
    if (m_nCount == kMax)
        WakeAll();
    m_words[m_nCount++] = word;
}

void SleepersToWake::WakeAll()
{
    for (size_t i = 0; i < m_nCount; ++i)
        QueuedRecord::Wake(m_words[i]);
    m_nCount = 0;
}

void QueuedRecord::WaitWritten()
{
    int expected = kQueued;
    if (!m_nState.compare_exchange_strong(expected, kSleeping) && expected != kSleeping)
        return; // written meanwhile
    const timespec timeout = {0, kSleepNanos};
    Futex(m_nState, FUTEX_WAIT_PRIVATE, kSleeping, &timeout);
}

std::atomic<int>* QueuedRecord::MarkWritten()
{
    // The waiter may return as soon as it sees the new state, and its
    // record with it: after the exchange only the address is used, and a
    // wake-up at an address reused meanwhile is harmless (every wait loops).
    return m_nState.exchange(kWritten, std::memory_order_acq_rel) == kSleeping ? &m_nState
                                                                               : nullptr;
}

void QueuedRecord::Wake(std::atomic<int>* word)
{
    Futex(*word, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

void CRVLog::Submit(const LogContext& context, int nLogType, std::string_view strLog)
{
    // Alone: written at once, as if there were no queue.
    if (m_queue.IsEmpty() && m_mutexLog.tryLock()) {
        WriteLog(context, nLogType, strLog);
        WriteQueuedAndUnlock(context);
        return;
    }
    QueuedRecord mine;
    mine.nLogType = nLogType;
    mine.text = strLog;
    m_queue.Push(&mine);
    // Either a holder of the lock writes ours, or the lock comes free and
    // this thread writes ours with whatever else is queued. A waiter that
    // found the lock held may sleep: the holder writes every record queued
    // before it lets the lock go and looks again after (WriteQueuedAndUnlock).
    for (int i = 0;; ++i) {
        if (mine.IsWritten())
            return;
        if (m_mutexLog.tryLock()) {
            // Ours was queued before the lock was ours: this writes it.
            WriteQueuedAndUnlock(context);
            return;
        }
        if (i < kWaitTries)
            SpinningLocker::Pause();
        else
            mine.WaitWritten();
    }
}

void CRVLog::WriteQueuedAndUnlock(const LogContext& context)
{
    for (;;) {
        SleepersToWake sleepers;
        WriteQueued(context, sleepers);
        m_mutexLog.unlock();
        // Woken once the lock is free: the next holder need not wait for it.
        sleepers.WakeAll();
        // A record queued after the last look and before the unlock: its
        // thread may be asleep, trusting a holder to write it. Whoever
        // holds the lock now writes it; if nobody does, this thread.
        if (m_queue.IsEmpty() || !m_mutexLog.tryLock())
            return;
    }
}

void CRVLog::WriteQueued(const LogContext& context, SleepersToWake& sleepers)
{
    while (!m_queue.IsEmpty()) {
        QueuedRecord* record = m_queue.TakeAll();
        LogChannel* const channels[] = {&m_channelLog, &m_channelDebug, &m_channelError,
                                        &m_channelOperator};
        for (LogChannel* channel : channels)
            channel->BeginBatch();
        for (QueuedRecord* r = record; r; r = r->next)
            WriteLog(context, r->nLogType, r->text);
        for (LogChannel* channel : channels)
            channel->EndBatch();
        while (record) {
            QueuedRecord* next = record->next;
            sleepers.Add(record->MarkWritten());
            record = next;
        }
    }
}

// Group commit: when several threads write to one log at once, the thread
// that holds the log's lock writes the records the others queued meanwhile
// together with its own, one write(2) per channel, and each waiting thread
// returns once the write that carried its line has returned.
#include "logs/crvlog.h"

#include "runtime/cancellation.h"
#include "runtime/futex.h"
#include "runtime/spinninglocker.h"

#include <climits>
#include <ctime>

namespace {

// Ten times SpinningLocker's tries, as a waiter only pauses and reads the
// writing flag where SpinningLocker tries the lock: most queued lines are
// written within a few records' time, and a waiter that sleeps costs the
// writer a wake-up.
constexpr int kWaitTries = 4000;

// The sleep is bounded, so that a waiter also looks at the lock again now
// and then; the protocol below does not need it, it only makes sure.
constexpr long kSleepNanos = 5 * 1000 * 1000;

} // namespace

void BatchSignal::Wait(const QueuedRecord& record)
{
    // Counted as a sleeper before the generation is read, and the writer
    // moves the generation on before it counts the sleepers: either the
    // writer wakes this thread, or this thread sees the new generation (or
    // its record written) and does not sleep.
    m_nSleepers.fetch_add(1);
    const int generation = m_nGeneration.load();
    if (!record.IsWritten()) {
        const timespec timeout = {0, kSleepNanos};
        FutexWait(m_nGeneration, generation, &timeout);
    }
    m_nSleepers.fetch_sub(1);
}

void BatchSignal::Announce()
{
    m_nGeneration.fetch_add(1);
    if (m_nSleepers.load() > 0)
        FutexWake(m_nGeneration, INT_MAX);
}

void CRVLog::Submit(const LogContext& context, qint64 nCalledAt, int nLogType,
                    std::string_view strLog)
{
    // Alone: written at once, as if there were no queue.
    if (m_queue.IsEmpty() && TakeLock(context.nLockTag)) {
        WriteLog(context, m_clock.ReadAt(nCalledAt), nLogType, strLog);
        // Still alone, the usual case: let go, and done unless a record was
        // queued meanwhile (WriteQueuedAndUnlock says why it must be looked at).
        if (m_queue.IsEmpty()) {
            ReleaseLock();
            if (m_queue.IsEmpty() || !TakeLock(context.nLockTag))
                return;
        }
        WriteQueuedAndUnlock(context);
        return;
    }
    Enqueue(context, nLogType, strLog);
}

void CRVLog::SubmitSynced(const LogContext& context, int nLogType, std::string_view strLog)
{
    // Through the queue, also when alone: the batch's writer syncs its
    // files before any record of the batch counts as written.
    Enqueue(context, nLogType, strLog);
}

void CRVLog::Enqueue(const LogContext& context, int nLogType, std::string_view strLog)
{
    HoldOffCancellation(); // the batch's steps, the per-call syncs
    // From a signal handler that interrupted this thread while it holds the
    // lock: nobody would ever write the record, and the interrupted line
    // must not be broken into. It is counted as lost instead.
    if (m_mutexLog.IsHeldByThisThread()) {
        m_nInterruptedLost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    QueuedRecord mine;
    mine.nLogType = nLogType;
    mine.text = strLog;
    QueueAndWait(context, mine);
}

void CRVLog::QueueAndWait(const LogContext& context, QueuedRecord& mine)
{
    m_queue.Push(&mine);
    // Either a holder of the lock writes ours, or the lock comes free and
    // this thread writes ours with whatever else is queued. A waiter that
    // found the lock held may sleep: the holder writes every record queued
    // before it lets the lock go and looks again after (WriteQueuedAndUnlock).
    for (int i = 0;; ++i) {
        if (mine.IsWritten())
            return;
        if (!m_bWriting.load(std::memory_order_relaxed) && TakeLock(context.nLockTag)) {
            // Ours was queued before the lock was ours: this writes it, or
            // (per call) a writer before wrote it and is syncing it now.
            WriteQueuedAndUnlock(context);
            continue;
        }
        if (i < kWaitTries)
            SpinningLocker::Pause();
        else
            m_batchSignal.Wait(mine);
    }
}

bool CRVLog::TakeLock(int nLockTag)
{
    if (!m_mutexLog.tryLock(nLockTag))
        return false;
    m_bWriting.store(true, std::memory_order_relaxed);
    return true;
}

void CRVLog::ReleaseLock()
{
    m_bWriting.store(false, std::memory_order_relaxed);
    m_mutexLog.unlock();
}

void CRVLog::WriteQueuedAndUnlock(const LogContext& context)
{
    HoldOffCancellation();
    for (;;) {
        PendingBatch pending;
        const bool bPerCall = context.settings.m_durability == Durability::PerCall;
        const bool bWrote = WriteQueued(context, bPerCall ? &pending : nullptr);
        // A file's new name is on the disk before the next batch can write
        // behind it: that batch's callers wait for their data only.
        if (bPerCall)
            pending.SyncDirectories();
        ReleaseLock();
        // The data synced with no lock held: the next batch is written
        // meanwhile.
        if (bPerCall)
            pending.SyncAndRelease();
        // Woken once the lock is free: the next holder need not wait for it.
        if (bWrote)
            m_batchSignal.Announce();
        // A record queued after the last look and before the unlock: its
        // thread may be asleep, trusting a holder to write it. Whoever
        // holds the lock now writes it; if nobody does, this thread.
        if (m_queue.IsEmpty() || !TakeLock(context.nLockTag))
            return;
    }
}

bool CRVLog::WriteQueued(const LogContext& context, PendingBatch* pending)
{
    bool bWrote = false;
    while (!m_queue.IsEmpty()) {
        bWrote = true;
        QueuedRecord* record = m_queue.TakeAll();
        LogChannel* const channels[] = {&m_channelLog, &m_channelDebug, &m_channelError,
                                        &m_channelOperator};
        for (LogChannel* channel : channels)
            channel->BeginBatch();
        // One reading for the batch: its lines go out in one write(2).
        const ClockReading& now = m_clock.Read();
        for (QueuedRecord* r = record; r; r = r->next) {
            if (!r->pSyncJobs)
                WriteLog(context, now, r->nLogType, r->text);
        }
        for (LogChannel* channel : channels)
            channel->EndBatch();
        for (QueuedRecord* r = record; r; r = r->next) {
            if (r->pSyncJobs)
                HandOverSyncJobs(*r->pSyncJobs);
        }
        // Per call: one sync per file for the whole batch, before any of
        // its records counts as written.
        if (pending) {
            HandOverSyncJobs(pending->jobs);
            pending->Hold(record);
            continue;
        }
        while (record) {
            QueuedRecord* next = record->next;
            record->MarkWritten();
            record = next;
        }
    }
    return bWrote;
}

void CRVLog::TakeSyncJobs(const LogContext& context, QVector<SyncJob>& jobs)
{
    QueuedRecord request;
    request.pSyncJobs = &jobs;
    QueueAndWait(context, request);
}

void CRVLog::HandOverSyncJobs(QVector<SyncJob>& jobs)
{
    LogChannel* const channels[] = {&m_channelLog, &m_channelDebug, &m_channelError,
                                    &m_channelOperator};
    for (LogChannel* channel : channels) {
        if (channel->NeedsSync())
            jobs.append(channel->TakeSyncJob());
    }
}

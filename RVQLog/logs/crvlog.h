// CRVLog: one named log and its four channels.
#ifndef RVQLOG_CRVLOG_H
#define RVQLOG_CRVLOG_H

#include "logs/channel.h"
#include "logs/logcontext.h"
#include "logs/policies.h"
#include "format/clock.h"
#include "format/namematch.h"
#include "disk/durability.h"
#include "runtime/loglock.h"
#include "logs/recordqueue.h"
#include "rvqlog_p.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstring>
#include <string_view>

// One registered log. Main and debug records go to daily files in the date
// directory (local mode) or to time-named files there (server mode); error
// and operation records also go to NAME_Error.log and NAME_Operator.log in
// the log root. Submit may be called by any thread at any time; every
// other member is called under this log's lock (Submit's own path) or the
// registry lock with no record running (registration, release, fork).
// Aligned to a cache line, so that two logs written by two threads never
// share one.
class alignas(kCacheLine) CRVLog {
public:
    CRVLog();

    // Stores the name, the mode (0 local, else server) and the merge switch
    // (not 0: debug records go to the main file). Opens nothing. Returns 1.
    int Initial(const QString& strLogName, int nServerLog, int nMergeDebugLog);
    // Routes one record, UTF-8 text without prefix, to its channels, each
    // line stamped with the reading now. Returns 1.
    int WriteLog(const LogContext& context, const ClockReading& now, int nLogType,
                 std::string_view strLog);
    // Writes one record under this log's lock; while another thread holds
    // it, queues the record for that thread to write with its own (see
    // crvlog_commit.cpp). nCalledAt is the caller's reading of the clock
    // (CurrentMSecsSinceEpoch), the record's stamp when it is written at
    // once. Returns once the record's line has been handed to the kernel.
    // For the modes that do not sync per call (see SubmitSynced).
    void Submit(const LogContext& context, qint64 nCalledAt, int nLogType,
                std::string_view strLog);
    // For the window's thread: each channel's unsynced data and directories,
    // taken under this log's lock and left to the caller to sync after it.
    // Queued like a record, so a writer that keeps the lock busy takes them
    // with its next batch: the request is never starved.
    void TakeSyncJobs(const LogContext& context, QVector<SyncJob>& jobs);
    // Submit, per call: returns once the record's files are synced too.
    // Cold: apart from the usual record, which inlines Submit's path.
    [[gnu::noinline, gnu::cold]] void SubmitSynced(const LogContext& context, int nLogType,
                                                   std::string_view strLog);
    // In a forked child: records queued by the parent's threads are dropped.
    void ForgetQueuedRecords() { m_queue.Forget(); }
    // Closes the four files. Returns 1.
    int Release();

    // True when the host's name bytes (not null) are this log's stored
    // name, byte for byte.
    bool IsNamedBy(const char* szName) const { return m_nameMatch.IsNamedBy(szName); }
    const QByteArray& NameUtf8() const { return m_baLogName; }
    // The renderings of the clock every channel of this log reads.
    LocalClock& Clock() { return m_clock; }

    QString m_strLogName;
    int m_nServerLog;
    int m_nMergeDebugLog;
    // Serialises this log's records. It and the group commit's words
    // below are written by every thread that writes the log, so each has
    // a cache line of its own, away from the settings and channels that the
    // thread holding the lock reads for every record. The writing flag is
    // apart from the lock too: waiters watch it without taking the lock's
    // line from the holder, which needs it to let go.
    alignas(kCacheLine) LogLock m_mutexLog;
    alignas(kCacheLine) std::atomic<bool> m_bWriting{false};
    // Records other threads handed over while the lock was held.
    alignas(kCacheLine) RecordQueue m_queue;
    alignas(kCacheLine) BatchSignal m_batchSignal;
    // Records this log could not take because they came from a signal
    // handler that interrupted a thread holding this log's lock (waiting
    // would wait for ever); the next record reports them as lost.
    std::atomic<int> m_nInterruptedLost{0};

private:
    CRVLog(const CRVLog&);
    CRVLog& operator=(const CRVLog&);

    // The rest of Submit for a record that found the log busy: queued, and
    // written by whichever thread holds the lock. Out of line, so that
    // the record written at once needs no aligned frame.
    [[gnu::noinline]] void Enqueue(const LogContext& context, int nLogType,
                                   std::string_view strLog);
    // Queues mine and returns once it is written, by the lock's holder or
    // by this thread.
    void QueueAndWait(const LogContext& context, QueuedRecord& mine);
    // A batch's sync requests: every channel's unsynced files.
    void HandOverSyncJobs(QVector<SyncJob>& jobs);
    // Writes every queued record, then releases the lock. Under the lock.
    [[gnu::noinline]] void WriteQueuedAndUnlock(const LogContext& context);
    // Writes every queued record; false when there was none. With pending
    // (per call) the records are held there with their syncs, not marked.
    bool WriteQueued(const LogContext& context, PendingBatch* pending);
    // The log's lock for group commit, with a flag that waiters read before
    // they try it: a failed try takes the lock's cache line away from the
    // thread that is writing.
    bool TakeLock(int nLockTag);
    void ReleaseLock();

    // Counts the records of m_nInterruptedLost into the main channel.
    [[gnu::noinline]] void TakeInterruptedLost(const ClockReading& now);

    int WriteCommLog(const LogContext& context, const ClockReading& now, int nLogType,
                     std::string_view strLog);
    // True when a debug record goes to the main file: Debug on, merged.
    bool WantsMainFileForDebug(const LogContext& context) const;
    // A debug record that does not go to the main file: dropped while
    // Debug is off, else written to the debug channel.
    [[gnu::noinline]] int WriteDebugLog(const LogContext& context, const ClockReading& now,
                                        std::string_view strLog);

    // The step every policy shares (policies.h): the usual record, its
    // channel steady by the policy's test, is written at once; any other
    // is left to WriteWithSteps, which keeps this path short enough to be
    // inlined into the caller.
    template <class Policy>
    int WriteTo(LogChannel& channel, const LogContext& context, const ClockReading& now,
                int nLogType, std::string_view strLog);
    // A policy's Steps, then what they decided: the file opened afresh,
    // maybe held full or begun with a banner, and the record written.
    using PolicySteps = ChannelStep (*)(LogChannel&, const LogContext&, const QString&,
                                        const ClockReading&);
    [[gnu::noinline]] int WriteWithSteps(PolicySteps steps, LogChannel& channel,
                                         const LogContext& context, const ClockReading& now,
                                         int nLogType, std::string_view strLog);
    // Opens the channel at strPath, reporting a failure.
    bool OpenChannel(LogChannel& channel, const QString& strLogRoot, const QString& strPath,
                     const ClockReading& now);

    alignas(kCacheLine) QByteArray m_baLogName; // m_strLogName in UTF-8
    NameMatch m_nameMatch;                      // m_baLogName, for IsNamedBy
    // False for a name that never gets a file (see NameMakesFiles).
    bool m_bNameMakesFiles = true;
    LogChannel m_channelLog;
    LogChannel m_channelDebug;
    LogChannel m_channelError;
    LogChannel m_channelOperator;
    LocalClock m_clock;
};

// The usual record's path, inline so that the caller's Submit takes it in
// one piece down to the line's write.
template <class Policy>
inline int CRVLog::WriteTo(LogChannel& channel, const LogContext& context,
                           const ClockReading& now, int nLogType, std::string_view strLog)
{
    if (Policy::IsSteady(channel, context, now)) {
        channel.WriteRecord(now, LogTypePrefix(nLogType), strLog);
        return 1;
    }
    return WriteWithSteps(&Policy::Steps, channel, context, now, nLogType, strLog);
}

[[gnu::always_inline]] inline int CRVLog::WriteLog(const LogContext& context,
                                                   const ClockReading& now, int nLogType,
                                                   std::string_view strLog)
{
    // Debug records are dropped unless Debug is on, and have a channel of
    // their own unless they are merged into the main file. Every other
    // record goes to the main file (one call, so the usual record's path is
    // inlined), errors and operations to their root file too.
    if (m_nInterruptedLost.load(std::memory_order_relaxed) != 0)
        TakeInterruptedLost(now);
    if (nLogType == ELT_Log_Debug && !WantsMainFileForDebug(context))
        return WriteDebugLog(context, now, strLog);
    WriteCommLog(context, now, nLogType, strLog);
    if (nLogType == ELT_Log_Error)
        WriteTo<RootPolicy>(m_channelError, context, now, nLogType, strLog);
    else if (nLogType == ELT_Log_Operator)
        WriteTo<RootPolicy>(m_channelOperator, context, now, nLogType, strLog);
    return 1;
}

inline bool CRVLog::WantsMainFileForDebug(const LogContext& context) const
{
    return context.IsDebugOn() && m_nMergeDebugLog != 0;
}

inline int CRVLog::WriteCommLog(const LogContext& context, const ClockReading& now,
                                int nLogType, std::string_view strLog)
{
    if (m_nServerLog != 0)
        return WriteTo<ServerPolicy>(m_channelLog, context, now, nLogType, strLog);
    return WriteTo<LocalPolicy>(m_channelLog, context, now, nLogType, strLog);
}

#endif // RVQLOG_CRVLOG_H

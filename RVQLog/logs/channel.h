// LogChannel: one channel of a named log and the steps every policy shares.
#ifndef RVQLOG_CHANNEL_H
#define RVQLOG_CHANNEL_H

#include "format/clock.h"
#include "disk/logfile.h"
#include "format/logpaths.h"
#include "format/recordformat.h"

#include <QString>

#include <string_view>

// One channel's file with the state that decides when it is checked,
// archived or opened afresh: the path it was opened at, the day it belongs
// to, the time of its last open or existence test and the second in which
// its full file could not be replaced. The policies (local, server, root,
// policies.h) are short functions over these steps. Not thread-safe: its log's lock
// serialises it.
class LogChannel {
public:
    // strTag names the channel in its file names: "" and "Debug" for the
    // main and debug channels, "Error" and "Operator" in the log root.
    explicit LogChannel(const QString& strTag);

    const QString& Tag() const { return m_strTag; }
    const QString& Path() const { return m_strPath; }
    // "yyyy-MM-dd" of the day the file was opened on.
    const QString& Day() const { return m_strDay; }
    bool IsOpen() const { return m_file.IsOpen(); }
    bool IsEmpty() const { return m_file.Size() == 0; }
    // True when the file was opened on the reading's day.
    bool IsOfDay(const ClockReading& now) const { return m_nDay == now.day; }

    // True when the full file may be replaced now and has reached nLimit
    // bytes (kept size and a fresh query agree).
    bool IsFull(const ClockReading& now, qint64 nLimit);
    // True while a full file is held for the reading's second.
    bool HoldsFullFile(const ClockReading& now) const;
    // Keeps the full file for the rest of the reading's second: every try
    // within it would meet the same archive or rollover name again.
    void HoldFullFile(const ClockReading& now);
    // Moves the full file to the first of names that is free, names.At(0)
    // (the plain name), then At(1) and so on, never replacing a file. The
    // names' directory must exist. False when the move failed (reported;
    // the file is held full); true when the file was moved or had already
    // left its path.
    // bShared: other processes archive the same file (SharedRotation): the
    // step holds an advisory lock on the file and archives it only if it is
    // still at its path and still full; otherwise another process did, and
    // true tells the caller to open the path afresh.
    bool Archive(const SecondNames& names, const ClockReading& now, bool bShared = false,
                 qint64 nLimit = 0);
    // With files shared by processes: false when another process archived
    // or replaced the file since the last record; else its size is fresh.
    bool FollowSharedFile() { return m_file.SyncWithPath(); }

    // True when the record needs none of the steps below: the file is open,
    // below nLimit by its kept size, and its existence test is not due.
    // The day is the policy's to compare.
    bool IsSteady(const ClockReading& now, qint64 nLimit, qint64 nIntervalMSecs) const
    {
        return IsOpen() && m_file.Size() < nLimit && !IsCheckDue(now, nIntervalMSecs);
    }

    // True when the existence test is due: more than the interval (120 s
    // unless the operator chose another) since the last open or test, or
    // the clock reads earlier than that. Checked on a record, not on a
    // timer: the library runs no thread.
    bool IsCheckDue(const ClockReading& now, qint64 nIntervalMSecs) const
    {
        return IsHeartBeatDue(now.msecsSinceEpoch, m_tCheck, nIntervalMSecs);
    }
    // The existence test: true when the file is still at its path (its
    // size is then asked afresh, as another process may have written).
    // Either way the test counts as done now.
    bool CheckStillAtPath(const ClockReading& now);
    // Counts as a test done now without looking at the file.
    void PostponeCheck(const ClockReading& now) { m_tCheck = now.msecsSinceEpoch; }

    // Opens strPath afresh for the reading's day: the check time is now and
    // no full file is held, also when the open fails (false). No link is
    // followed below strLogRoot, the directory strPath begins with.
    bool Open(const QString& strLogRoot, const QString& strPath, const ClockReading& now);
    void Close() { m_file.Close(); }
    // Group commit of this channel's lines (LogFile::BeginBatch).
    void BeginBatch() { m_file.BeginBatch(); }
    void EndBatch() { m_file.EndBatch(); }
    // Durability of the channel's file (LogFile::Sync and its kin).
    void SetSyncOnClose(bool bSync) { m_file.SetSyncOnClose(bSync); }
    bool NeedsSync() const { return m_file.NeedsSync(); }
    void Sync() { m_file.Sync(); }
    SyncJob TakeSyncJob() { return m_file.TakeSyncJob(); }

    // The banner line that begins a run in a daily file.
    void WriteBanner(const ClockReading& now);
    // One record line: stamp, blank, prefix, text, CR LF. When records of
    // this channel were lost since the last line written, one line saying
    // how many and since when comes first; if that line cannot be written,
    // neither is the record (a reader would take the gap for none), which
    // is counted lost with the others.
    [[gnu::always_inline]] void WriteRecord(const ClockReading& now, const TypePrefix& prefix,
                                            std::string_view text)
    {
        if ((m_nLost > 0 || m_file.HasLostLines()) && !WriteLossLine(now)) {
            CountLost(now);
            return;
        }
        WriteString2File(m_file, now, prefix, text);
    }
    // Counts a record the channel could not take (its file failed to open).
    void CountLost(const ClockReading& now);

private:
    // Writes the line that reports the records lost so far (the channel's
    // and its file's); false when it could not be written, and then the
    // file counts them lost again (its nRecords).
    [[gnu::noinline]] bool WriteLossLine(const ClockReading& now);

    LogFile m_file;
    qint64 m_nLost = 0;
    // Stamp of the record that found the first loss not yet reported, and
    // whether one is kept.
    char m_szLostSince[24] = {};
    bool m_bLostSinceKept = false;
    QString m_strTag;
    QString m_strPath;
    QString m_strDay;
    int m_nDay = 0; // the same as a number (ClockReading::day)
    qint64 m_tCheck;
    qint64 m_nFullFileSecond = -1;
};

#endif // RVQLOG_CHANNEL_H

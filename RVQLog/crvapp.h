// CRVApp: the library's one application object behind the C interface.
#ifndef RVQLOG_CRVAPP_H
#define RVQLOG_CRVAPP_H

#include "logs/crvlog.h"
#include "upkeep/diskcaps.h"
#include "disk/durability.h"
#include "logs/logindex.h"
#include "runtime/loglock.h"
#include "settings/settings.h"
#include "upkeep/upkeepworker.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>
#include <string_view>

class CRVLog;

// Holds the registry of named logs, the base directory, the log root and
// the settings of Debug.ini. theApp is built at load and destroyed at
// unload or exit; the gate for calls racing that is LibraryLifetime's.
//
// Locks: the registry lock serialises registration, release and the
// refresh of Debug.ini; a record takes only its own log's lock, so logs
// write in parallel. No thread holds two logs' locks at once.
class CRVApp {
public:
    // The base directory is the application's folder when an application
    // object exists already (the library opened after it), else unknown.
    CRVApp();
    // The base directory is strAppDir from the start (empty: unknown until
    // a registration names one), its Debug.ini read at once.
    explicit CRVApp(const QString& strAppDir);
    ~CRVApp();

    // Registers strLogName in the mode of the ServerLog setting. Returns 1.
    int Initial(const QString& strLogName);
    // Registers strLogName (nServerLog 0 local, else server mode). While no
    // base directory is known, a strPath of two or more characters becomes
    // it. The first registration runs the retention pass. Takes the
    // registry lock. Returns 1.
    int InitialEx(const QString& strLogName, int nServerLog, const QString& strPath);
    // Hands one record to the log named szLogName (the host's bytes, null
    // for the empty name), refreshing Debug.ini first when 120 s have
    // passed (unless another thread holds the registry lock: then a later
    // record refreshes). Takes that log's lock for the record. Returns 1.
    int WriteLog(const char* szLogName, int nLogType, std::string_view strLog)
    {
        return WriteLog(tThreadState, szLogName, nLogType, strLog);
    }
    // The same with the calling thread's state at hand (the C interface's).
    int WriteLog(ThreadState& thread, const char* szLogName, int nLogType,
                 std::string_view strLog);
    // Closes and destroys every registered log. Only when no call runs.
    int Release();
    // The direct file log: one record appended to strFilePath under the
    // lock of that path, never the registry lock. 1 when written, 0 when
    // not opened.
    int WriteFileLog(const QString& strFilePath, std::string_view strLog);
    // The same for the host's UTF-8 path bytes (null: the empty path). A
    // valid UTF-8 path in a UTF-8 locale is already what the file system
    // takes, and is used as it stands; any other goes through QString.
    int WriteFileLog(const char* szFilePath, std::string_view strLog);
    // Copies the settings' m_strLocalIP into szIP; the results of
    // GetLocalIPFromIni.
    int GetLocalIPFromIni(char* szIP, int nsize);

    // The log root once it is known, else the empty text. Any thread.
    const QString& LogRoot() const;
    // The settings last read from Debug.ini. Any thread, no lock: a
    // published object is never changed, and stays until the registry
    // goes, so a reference stays valid for a call.
    const Settings& Current() const { return *m_pSettings.load(std::memory_order_acquire); }
    // What a record of a log needs from the library now. Any thread.
    LogContext ContextForRecord() const;
    // True while a caps walk runs or waits to run. Any thread; false
    // means the walk's work is visible to the caller.
    bool IsUpkeepBusy() const { return m_upkeep.IsBusy(); }

    QList<CRVLog*> m_ayRVLog; // registration order; owned

    // Fork, registered by LibraryLifetime for theApp: every lock of the
    // library is taken before, released after, in the parent and in the
    // child, so no lock is held by a thread the child does not have. A
    // lock the forking thread holds already (fork() from a signal handler
    // that interrupted it inside the library) is neither waited for nor
    // let go: the interrupted call below the handler still owns it, in the
    // parent and in the child. A caps walk under way is held between two
    // entries of the tree meanwhile (UpkeepWorker::PauseForFork).
    static void LockAllBeforeFork();
    static void UnlockAllAfterFork();
    // The same in the child, which also forgets what the threads it does
    // not have left in flight.
    static void UnlockAllInForkedChild();

private:
    // The locks LockAllBeforeFork took, let go in the parent and the child.
    static void ReleaseAllTakenForFork();
    CRVApp(const CRVApp&);
    CRVApp& operator=(const CRVApp&);

    // The retention pass, with now as the clock: its day and its cut-off
    // come from the one reading (retention.cpp).
    int DeleteLog(qint64 now);
    int GetDebugConfig();
    // Makes next the current settings. A file read as before gives what is
    // current already (reading is idempotent), and nothing new is kept:
    // the objects kept are one per change of the file. Under the registry
    // lock, or while the registry is built.
    void PublishSettings(Settings next, const QByteArray* pBytes);
    void SetLogRoot();
    // The log a host's name bytes name, as QString::fromUtf8 reads them.
    CRVLog* FindLog(ThreadState& thread, const char* szLogName) const;
    // The same through the index, without the thread's last log.
    CRVLog* LookUpLog(const char* szLogName) const;
    // Starts the window's thread when the mode is the window and it runs
    // not yet (out of line: the usual record has the mode off).
    [[gnu::noinline, gnu::cold]] void StartWindowIfWanted(Durability durability);
    // Called by WriteLog with its reading of the clock, which the refresh
    // and the passes it runs use too.
    void RefreshConfigIfDue(qint64 nNow);
    // Upkeep of the tree while the host runs (crvapp_upkeep.cpp): the
    // retention pass at a new day, the disk caps once per HeartSecond.
    void RetainIfNewDay(qint64 nNow);
    void ScheduleNextDayPass(qint64 now);
    // Under the registry lock: asks the upkeep's thread for a caps walk
    // when one is due; never waits for it.
    void EnforceCapsIfDue(qint64 now);
    // The caps walk itself, on the upkeep's thread, with no lock held: the
    // log root and the caps as they are when it starts.
    void WalkCaps(qint64 now, const std::atomic<bool>& stop) const;


    // The window's sweep, on the window's thread: every log's unsynced
    // files and the direct file log's, synced.
    static void SweepForWindow();
    void SyncEveryLog();

    // The registry lock; a LogLock, so that the fork handler knows
    // whether the forking thread holds it.
    LogLock m_mutexApp;
    LogIndex m_index;
    QString m_strHasDeleteLogDate;
    // Milliseconds since the epoch of the last refresh.
    std::atomic<qint64> m_tLastTime;
    // Every settings object published, the current one last, and the
    // bytes it was read from (null: no file) to tell a change.
    std::vector<std::unique_ptr<const Settings>> m_aySettings;
    std::atomic<const Settings*> m_pSettings;
    std::optional<QByteArray> m_baSettingsRead;
    // The first moment at which a new day's pass may be due: the local
    // midnight after the last pass (none before the first one).
    std::atomic<qint64> m_tNextDayMSecs;
    // When a caps walk was last asked for (-1: never).
    qint64 m_tCapCheck = -1;
    UpkeepWorker m_upkeep{[this](qint64 now, const std::atomic<bool>& stop) { WalkCaps(now, stop); }};
    // Points at m_strLogDir once it is set (at most once, under the lock),
    // until then at an empty text that never changes.
    const QString m_strNoLogRoot;
    std::atomic<const QString*> m_pLogRoot{&m_strNoLogRoot};
    // The thread the durable window needs.
    static int CurrentWindowMs();
    WindowSyncer m_windowSyncer{&CRVApp::SweepForWindow, &CRVApp::CurrentWindowMs};

public:
    QString m_strLogDir;
    QString m_strAppDir;
};

extern CRVApp theApp;

#endif // RVQLOG_CRVAPP_H

#include "crvapp.h"

#include "runtime/cancellation.h"
#include "format/clock.h"
#include "format/continuationlines.h"
#include "runtime/crashrecord.h"
#include "logs/crvlog.h"
#include "runtime/diagnostics.h"
#include "logs/filelog.h"
#include "librarycalls.h"
#include "disk/diskpaths.h"
#include "rvqlog_p.h"
#include "runtime/threadstate.h"
#include "disk/treemodes.h"
#include "format/utf8text.h"

#include <QCoreApplication>
#include <QTextCodec>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <pthread.h>
#include <sys/stat.h>

namespace {

// Process exit destroys static objects in the reverse order of their
// construction, and calls racing the exit are refused only from ~CRVApp
// on. What a call uses that would otherwise be built at its first use
// (the direct file log's locks, Qt's locale codec that file names go
// through, Qt's message format) is built here, before theApp is complete,
// so that it outlives theApp.
void BuildWhatCallsUse()
{
    BuildFileLogLocks();
    QTextCodec::codecForLocale();
    qFormatLogMessage(QtDebugMsg, QMessageLogContext(), QString());
}

// Asking without an application object would only print a warning.
QString ApplicationDir()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

CRVApp::CRVApp()
    : CRVApp(ApplicationDir())
{
}

CRVApp::CRVApp(const QString& strAppDir)
    : m_tLastTime(CurrentMSecsSinceEpoch())
    , m_tNextDayMSecs(std::numeric_limits<qint64>::max())
{
    // The settings before any file is read.
    m_aySettings.push_back(std::make_unique<const Settings>());
    m_pSettings.store(m_aySettings.back().get(), std::memory_order_release);
    BuildWhatCallsUse();
    m_strAppDir = strAppDir;
    // By default log directories and files are shared by every user of the
    // machine: they get exactly the modes they are created with (0777,
    // 0666). Modes the operator chose leave the host's umask alone.
    if (GetTreeModes().clearUmask)
        ::umask(0);
    if (!m_strAppDir.isEmpty()) {
        GetDebugConfig();
        SetLogRoot();
    }
}

CRVApp::~CRVApp()
{
    // No call runs any more (LibraryLifetime closed the gate before, for
    // theApp). A caps walk under way ends or is told to stop, before the
    // settings it read go; the window's last sweep, while every log is
    // still there.
    m_upkeep.Stop();
    m_windowSyncer.Stop();
    Release();
}

void CRVApp::SetLogRoot()
{
    m_strLogDir = m_strAppDir + QLatin1Char('/') + Current().m_strLogDirName + QLatin1Char('/');
    m_pLogRoot.store(&m_strLogDir, std::memory_order_release);
    CreateDir(m_strLogDir);
}

const QString& CRVApp::LogRoot() const
{
    return *m_pLogRoot.load(std::memory_order_acquire);
}

int CRVApp::Initial(const QString& strLogName)
{
    return InitialEx(strLogName, Current().m_nServerLog, QString());
}

int CRVApp::InitialEx(const QString& strLogName, int nServerLog, const QString& strPath)
{
    // A signal handler that interrupted this thread's own registration
    // would wait for itself.
    if (m_mutexApp.IsHeldByThisThread())
        return 1;
    LogLocker lock(m_mutexApp);
    if (m_strAppDir.isEmpty() && strPath.size() > 1) {
        QString base = strPath;
        if (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        m_strAppDir = base;
        // The log root is fixed before this directory's Debug.ini is read,
        // so its LogDirName does not move it.
        SetLogRoot();
        GetDebugConfig();
    }
    // One reading for the first registration's passes and the crash
    // record's offset from UTC.
    const qint64 now = CurrentMSecsSinceEpoch();
    if (m_strHasDeleteLogDate.isEmpty()) {
        DeleteLog(now);
        ScheduleNextDayPass(now);
        EnforceCapsIfDue(now);
    }

    const QByteArray name = strLogName.toUtf8();
    if (m_index.Find(std::string_view(name.constData(), size_t(name.size()))))
        return 1;
    auto* log = new (std::nothrow) CRVLog;
    if (!log)
        return 1;
    // Complete before it is published: writers find it without a lock.
    log->Initial(strLogName, nServerLog, Current().m_nMergeDebugLog);
    m_ayRVLog.append(log);
    m_index.Add(log, name);
    AddCrashRecordLog(m_strLogDir, strLogName, now);
    return 1;
}

int CRVApp::WriteLog(ThreadState& thread, const char* szLogName, int nLogType,
                     std::string_view strLog)
{
    // One reading for the due checks, the passes they run and the record.
    const qint64 now = CurrentMSecsSinceEpoch();
    RefreshConfigIfDue(now);
    const Settings& settings = Current();
    if (settings.m_bRetentionOnDateChange)
        RetainIfNewDay(now);
    if (CRVLog* log = FindLog(thread, szLogName)) {
        // Marked after the refresh, so the key switches with the others,
        // and only for a registered name. The copy lives for the call.
        std::unique_ptr<char[]> marked;
        if (Q_UNLIKELY(settings.m_bContinuationLines))
            strLog = ContinuedText(strLog, marked);
        // The settings the refresh above left, as ContextForRecord gives.
        LogContext context{LogRoot(), settings};
        context.nLockTag = thread.nLockTag;
        if (context.settings.m_durability != Durability::Off)
            StartWindowIfWanted(context.settings.m_durability);
        if (context.settings.m_durability == Durability::PerCall)
            log->SubmitSynced(context, nLogType, strLog);
        else
            log->Submit(context, now, nLogType, strLog);
    }
    return 1;
}

void CRVApp::StartWindowIfWanted(Durability durability)
{
    HoldOffCancellation();
    if (durability == Durability::Window)
        m_windowSyncer.EnsureRunning();
}

int CRVApp::CurrentWindowMs()
{
    return theApp.Current().m_nDurableWindowMs;
}

CRVLog* CRVApp::FindLog(ThreadState& thread, const char* szLogName) const
{
    // A thread mostly writes to the log it wrote to last: its name is
    // compared first, which needs neither the name's length nor its hash.
    // Bytes equal to a stored name are that name (see LookUpLog). The log
    // is this registry's as long as the index is of the same generation:
    // logs leave only with the whole index.
    const quint64 generation = m_index.Generation();
    if (thread.nLastLogGeneration == generation && szLogName
        && thread.pLastLog->IsNamedBy(szLogName))
        return thread.pLastLog;
    CRVLog* log = LookUpLog(szLogName);
    if (log) {
        thread.pLastLog = log;
        thread.nLastLogGeneration = generation;
    }
    return log;
}

CRVLog* CRVApp::LookUpLog(const char* szLogName) const
{
    // Names are stored as Qt reads and writes them back: valid UTF-8 that
    // does not begin with a byte-order mark (Qt drops one). Bytes equal to
    // a stored name that do not begin with one are that name already, so
    // only a name not found as it stands needs the check and, maybe, the
    // conversion.
    const std::string_view bytes = szLogName ? std::string_view(szLogName) : std::string_view();
    if (!StartsWithByteOrderMark(bytes)) {
        if (CRVLog* log = m_index.Find(bytes))
            return log;
        if (IsStableUtf8(bytes))
            return nullptr;
    }
    // Checked already: Qt's reading, without Utf8Arg's checks again.
    const QByteArray name = QString::fromUtf8(szLogName).toUtf8();
    return m_index.Find(std::string_view(name.constData(), size_t(name.size())));
}

LogContext CRVApp::ContextForRecord() const
{
    // One object: a record sees the settings of one reading of the file.
    return LogContext{LogRoot(), Current()};
}

void CRVApp::RefreshConfigIfDue(qint64 nNow)
{
    const qint64 interval = Current().m_nHeartMSecs;
    if (!IsHeartBeatDue(nNow, m_tLastTime.load(std::memory_order_relaxed), interval))
        return;
    HoldOffCancellation();
    // One writer refreshes while the others go on with the settings they
    // have; a registration holding the lock leaves it to a later record.
    if (!m_mutexApp.tryLock())
        return;
    // Asked again under the lock: another writer may have refreshed since.
    if (IsHeartBeatDue(nNow, m_tLastTime.load(std::memory_order_relaxed), interval)) {
        m_tLastTime.store(nNow, std::memory_order_relaxed);
        GetDebugConfig();
        EnforceCapsIfDue(nNow);
        NoteCrashRecordClock(nNow);
    }
    m_mutexApp.unlock();
}

int CRVApp::Release()
{
    LogLocker lock(m_mutexApp);
    m_index.Clear();
    for (CRVLog* log : qAsConst(m_ayRVLog)) {
        log->Release();
        delete log;
    }
    m_ayRVLog.clear();
    return 1;
}

namespace {

// Takes lock for a fork unless this thread holds it already; then it goes
// on the thread's list of locks the fork leaves alone.
void TakeForFork(LogLock& lock)
{
    ThreadState& thread = tThreadState;
    if (!lock.IsHeldByThisThread()) {
        lock.lock();
        return;
    }
    if (thread.nForkSkipped < ThreadState::kMaxForkSkipped)
        thread.aForkSkipped[thread.nForkSkipped++] = &lock;
}

// Lets go of a lock TakeForFork took (not one it left alone).
void ReleaseAfterFork(LogLock& lock)
{
    const ThreadState& thread = tThreadState;
    for (int i = 0; i < thread.nForkSkipped; ++i) {
        if (thread.aForkSkipped[i] == &lock)
            return;
    }
    lock.unlock();
}

} // namespace

void CRVApp::LockAllBeforeFork()
{
    // The order every other path keeps: the registry, then one log, then
    // the direct file log's locks (which no path holds with another).
    tThreadState.nForkSkipped = 0;
    // First: the walk holds none of these locks.
    theApp.m_upkeep.PauseForFork();
    TakeForFork(theApp.m_mutexApp);
    for (CRVLog* log : qAsConst(theApp.m_ayRVLog))
        TakeForFork(log->m_mutexLog);
    LockFileLogsBeforeFork(TakeForFork);
}

void CRVApp::UnlockAllInForkedChild()
{
    // The calls the parent's other threads had in flight never end here.
    ForgetOtherThreadsCalls();
    // Records queued by the parent's other threads are theirs to write.
    for (CRVLog* log : qAsConst(theApp.m_ayRVLog))
        log->ForgetQueuedRecords();
    // The library's threads stayed in the parent; the child starts its own.
    theApp.m_windowSyncer.ForgetInChild();
    theApp.m_upkeep.ForgetInChild();
    ReleaseAllTakenForFork();
}

void CRVApp::UnlockAllAfterFork()
{
    ReleaseAllTakenForFork();
    // Last: the walk takes none of these locks.
    theApp.m_upkeep.ResumeAfterFork();
}

void CRVApp::ReleaseAllTakenForFork()
{
    UnlockFileLogsAfterFork(ReleaseAfterFork);
    for (CRVLog* log : qAsConst(theApp.m_ayRVLog))
        ReleaseAfterFork(log->m_mutexLog);
    ReleaseAfterFork(theApp.m_mutexApp);
    tThreadState.nForkSkipped = 0;
}

void CRVApp::SweepForWindow()
{
    theApp.SyncEveryLog();
}

void CRVApp::SyncEveryLog()
{
    // Switched off by a refresh: the thread stays, idle, for a later switch.
    if (Current().m_durability != Durability::Window)
        return;
    QVector<SyncJob> jobs;
    {
        // The registry, then one log at a time, the order every path keeps.
        LogLocker lock(m_mutexApp);
        const LogContext context = ContextForRecord();
        for (CRVLog* log : qAsConst(m_ayRVLog))
            log->TakeSyncJobs(context, jobs);
    }
    TakeFileLogSyncJobs(jobs);
    // Synced with no lock held: writers go on meanwhile.
    for (SyncJob& job : jobs)
        job.Run();
}

void CRVApp::PublishSettings(Settings next, const QByteArray* pBytes)
{
    const std::optional<QByteArray> read = pBytes ? std::optional<QByteArray>(*pBytes) : std::nullopt;
    if (m_aySettings.size() > 1 && read == m_baSettingsRead)
        return;
    m_baSettingsRead = read;
    m_aySettings.push_back(std::make_unique<const Settings>(std::move(next)));
    m_pSettings.store(m_aySettings.back().get(), std::memory_order_release);
}

int CRVApp::GetLocalIPFromIni(char* szIP, int nsize)
{
    if (nsize <= 0)
        return -1;
    if (!szIP)
        return -2;
    if (m_mutexApp.IsHeldByThisThread())
        return 0;
    QString ip;
    {
        LogLocker lock(m_mutexApp);
        ip = Current().m_strLocalIP;
    }
    if (ip.isEmpty())
        return 0;
    const QByteArray bytes = ip.toUtf8();
    if (bytes.size() >= nsize)
        return -3;
    memcpy(szIP, bytes.constData(), size_t(bytes.size()));
    szIP[bytes.size()] = '\0';
    return 1;
}

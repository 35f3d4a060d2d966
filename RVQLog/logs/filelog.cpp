// The direct file log: one record appended to a file the host names.
#include "crvapp.h"

#include "logs/bytehash.h"
#include "format/clock.h"
#include "runtime/diagnostics.h"
#include "logs/filelog.h"
#include "disk/logfile.h"
#include "runtime/loglock.h"
#include "format/recordformat.h"
#include "rvqlog_p.h"
#include "runtime/spinninglocker.h"
#include "format/utf8text.h"

#include <QFile>
#include <QHash>
#include <QTextCodec>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Records for one path are serialised, so that lines from several threads
// reach a shared file whole and two threads cannot both empty it at
// 10 MiB; records for different paths take different locks (chosen by a
// hash of the path) and rarely wait for each other.
// Records lost for one path since the last line written to it.
struct PendingLoss {
    qint64 nLost = 0;
    char szSince[24] = {}; // stamp of the first
};

struct FileLogLock {
    LogLock mutex;
    LocalClock clock; // read only under mutex
    // Durable window: the files written under this lock and not synced,
    // one descriptor each, for the window's thread (under mutex).
    QVector<SyncJob> unsynced;
    // By path, for the paths of this lock that lost records; empty in
    // the usual case, which then costs one test.
    QHash<QByteArray, PendingLoss> lost;
};

// Paths remembered per lock: a host that keeps failing on ever new paths
// must not make the table grow without bound.
constexpr int kMaxPendingLosses = 256;

// A lock's unsynced files are few: a host that writes more paths than this
// through one lock within a window syncs the oldest itself.
constexpr int kMaxUnsyncedPerLock = 8;

constexpr size_t kFileLogLocks = 64;

// Built on first use (thread-safe static initialisation, also when the
// first calls race) and destroyed at exit.
FileLogLock* FileLogLocks()
{
    static FileLogLock locks[kFileLogLocks];
    return locks;
}

// Chosen by the path as the file system takes it, whichever way a call
// came to those bytes.
FileLogLock& LockFor(const QByteArray& baPath)
{
    const std::string_view bytes(baPath.constData(), size_t(baPath.size()));
    return FileLogLocks()[HashBytes(bytes) % kFileLogLocks];
}

// Deletes the file that path (in the file system's encoding) names,
// following symbolic links: through a link, its target goes and the link
// stays, so that re-opening the path creates the target afresh. Only a
// file that is still the one the path named a moment ago is deleted,
// looked up in its directory by a descriptor, so that a component swapped
// in between cannot redirect the deletion to another file.
void RemoveFileAtPath(const QByteArray& path)
{
    struct stat named;
    char target[PATH_MAX];
    if (::stat(path.constData(), &named) != 0 || !::realpath(path.constData(), target))
        return;
    const QByteArray real(target);
    const int slash = real.lastIndexOf('/');
    const QByteArray dir = slash == 0 ? QByteArray("/") : real.left(slash);
    const QByteArray name = real.mid(slash + 1);
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return;
    struct stat found;
    if (::fstatat(dirFd, name.constData(), &found, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(found.st_mode) && found.st_dev == named.st_dev && found.st_ino == named.st_ino)
        ::unlinkat(dirFd, name.constData(), 0);
    ::close(dirFd);
}

} // namespace

void TakeFileLogSyncJobs(QVector<SyncJob>& jobs)
{
    for (size_t i = 0; i < kFileLogLocks; ++i) {
        FileLogLock& lock = FileLogLocks()[i];
        if (!lock.mutex.tryLock())
            continue;
        jobs += lock.unsynced;
        lock.unsynced.clear();
        lock.mutex.unlock();
    }
}

void BuildFileLogLocks()
{
    FileLogLocks();
}

void LockFileLogsBeforeFork(void (*take)(LogLock&))
{
    for (size_t i = 0; i < kFileLogLocks; ++i)
        take(FileLogLocks()[i].mutex);
}

void UnlockFileLogsAfterFork(void (*release)(LogLock&))
{
    for (size_t i = kFileLogLocks; i-- > 0;)
        release(FileLogLocks()[i].mutex);
}

namespace {

constexpr int kUtf8Mib = 106; // the IANA number of UTF-8, as QTextCodec gives it

// NotWritten: opened, but the record is not in the file (a failed or short
// write, or a call from a signal handler that interrupted this thread's
// own record under the same lock).
enum class AppendResult { Written, NotOpened, NotReopened, NotWritten };

// Durable window: the record's file is left to the window's thread. A
// descriptor of a path already waiting covers the record, unless the file
// was created anew (emptied) by this call.
void LeaveForWindow(FileLogLock& pathLock, LogFile& file, const QByteArray& baPath,
                    bool bEmptied)
{
    QVector<SyncJob>& unsynced = pathLock.unsynced;
    if (!bEmptied) {
        for (const SyncJob& job : qAsConst(unsynced)) {
            if (job.path == baPath)
                return;
        }
    }
    if (unsynced.size() >= kMaxUnsyncedPerLock) {
        unsynced.first().Run();
        unsynced.removeFirst();
    }
    SyncJob job = file.TakeSyncJob();
    job.path = baPath;
    job.path.detach(); // the host's bytes, borrowed for the call
    unsynced.append(job);
}

void CountLost(FileLogLock& pathLock, const QByteArray& baPath, const ClockReading& now)
{
    auto it = pathLock.lost.find(baPath);
    if (it == pathLock.lost.end()) {
        if (pathLock.lost.size() >= kMaxPendingLosses)
            return;
        // A deep copy: the host's bytes may only be borrowed.
        it = pathLock.lost.insert(QByteArray(baPath.constData(), baPath.size()), PendingLoss());
        memcpy(it->szSince, now.stamp, sizeof it->szSince);
    }
    ++it->nLost;
}

// Writes the line that reports the records lost for the path, if any;
// false when it could not be written (they stay counted).
bool WriteLossLine(FileLogLock& pathLock, LogFile& file, const QByteArray& baPath,
                   const ClockReading& now)
{
    const auto it = pathLock.lost.find(baPath);
    if (it == pathLock.lost.end())
        return true;
    const QByteArray text = LossText(it->nLost, it->szSince);
    if (!WriteString2File(file, now, LogTypePrefix(ELT_Log_Error),
                          std::string_view(text.constData(), size_t(text.size())), it->nLost))
        return false;
    pathLock.lost.erase(it);
    return true;
}

AppendResult OpenAndWrite(FileLogLock& pathLock, const QByteArray& baPath,
                          const ClockReading& now, std::string_view strLog, qint64 nMaxFileSize,
                          Durability durability)
{
    LogFile file;
    file.SetEncodedFileName(baPath);
    if (!file.Open(LogFile::AnyPath))
        return AppendResult::NotOpened;
    const bool bEmptied = file.Size() > nMaxFileSize - 1;
    if (bEmptied) {
        file.Close();
        RemoveFileAtPath(baPath);
        if (!file.Open(LogFile::AnyPath))
            return AppendResult::NotReopened;
    }
    // As in a log's channels: the record never comes before the line that
    // reports the records lost before it.
    if (!pathLock.lost.isEmpty() && !WriteLossLine(pathLock, file, baPath, now))
        return AppendResult::NotWritten;
    if (!WriteString2File(file, now, LogTypePrefix(ELT_Log_File), strLog))
        return AppendResult::NotWritten;
    if (durability == Durability::PerCall)
        file.Sync();
    else if (durability == Durability::Window)
        LeaveForWindow(pathLock, file, baPath, bEmptied);
    return AppendResult::Written;
}

// One record appended to the file at baPath (in the file system's
// encoding): opened, emptied first when it has reached nMaxFileSize,
// written and closed, under the lock of its path; synced as durability
// asks. The call's one reading of the clock is taken under the lock, so
// that a file's stamps only go back when the clock does. A record that is
// not written is counted, and the next one written to the path is preceded
// by the line that says how many were lost since when.
AppendResult AppendRecord(const QByteArray& baPath, std::string_view strLog, qint64 nMaxFileSize,
                          Durability durability)
{
    FileLogLock& pathLock = LockFor(baPath);
    // A signal handler that interrupted this thread's own record for a
    // path of this lock would wait for itself.
    if (pathLock.mutex.IsHeldByThisThread())
        return AppendResult::NotWritten;
    SpinningLocker lock(pathLock.mutex);
    const ClockReading& now = pathLock.clock.Read();
    const AppendResult result =
        OpenAndWrite(pathLock, baPath, now, strLog, nMaxFileSize, durability);
    if (result != AppendResult::Written)
        CountLost(pathLock, baPath, now);
    return result;
}

// The call's result, with the diagnostic of a file that did not open.
template <typename ShownPath>
int Reported(AppendResult result, ShownPath shownPath)
{
    if (result == AppendResult::NotOpened)
        Diagnose("文件打开失败：", shownPath());
    return result == AppendResult::Written ? 1 : 0;
}

bool IsUtf8Locale()
{
    return QTextCodec::codecForLocale()->mibEnum() == kUtf8Mib;
}

} // namespace

int CRVApp::WriteFileLog(const QString& strFilePath, std::string_view strLog)
{
    const Settings& settings = Current();
    const AppendResult result = AppendRecord(QFile::encodeName(strFilePath), strLog,
                                             settings.m_nMaxFileSize, settings.m_durability);
    if (settings.m_durability == Durability::Window)
        m_windowSyncer.EnsureRunning();
    return Reported(result, [&] { return strFilePath; });
}

int CRVApp::WriteFileLog(const char* szFilePath, std::string_view strLog)
{
    const std::string_view bytes = szFilePath ? std::string_view(szFilePath) : std::string_view();
    if (!IsUtf8Locale() || !IsStableUtf8(bytes))
        return WriteFileLog(QString::fromUtf8(szFilePath), strLog);
    // The host's bytes in place: nothing is converted, copied or allocated.
    const QByteArray path = QByteArray::fromRawData(bytes.data(), int(bytes.size()));
    const Settings& settings = Current();
    const AppendResult result =
        AppendRecord(path, strLog, settings.m_nMaxFileSize, settings.m_durability);
    if (settings.m_durability == Durability::Window)
        m_windowSyncer.EnsureRunning();
    return Reported(result, [&] { return QString::fromUtf8(szFilePath); });
}

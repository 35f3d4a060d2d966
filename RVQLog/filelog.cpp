// The direct file log: one record appended to a file the host names.
#include "crvapp.h"

#include "clock.h"
#include "filelog.h"
#include "logfile.h"
#include "rvqlog_p.h"
#include "spinninglocker.h"

#include <QFile>
#include <QMutex>
#include <QHash>

namespace {

// Records for one path are serialised, so that lines from several threads
// reach a shared file whole and two threads cannot both empty it at
// 10 MiB; records for different paths take different locks (chosen by a
// hash of the path) and rarely wait for each other.
struct FileLogLock {
    QMutex mutex;
    LocalClock clock; // read only under mutex
};

constexpr size_t kFileLogLocks = 64;

// Built on first use (thread-safe static initialisation, also when the
// first calls race) and destroyed at exit.
FileLogLock* FileLogLocks()
{
    static FileLogLock locks[kFileLogLocks];
    return locks;
}

FileLogLock& LockFor(const QString& strFilePath)
{
    return FileLogLocks()[qHash(strFilePath) % kFileLogLocks];
}

} // namespace

void LockFileLogsBeforeFork()
{
    for (size_t i = 0; i < kFileLogLocks; ++i)
        FileLogLocks()[i].mutex.lock();
}

void UnlockFileLogsAfterFork()
{
    for (size_t i = kFileLogLocks; i-- > 0;)
        FileLogLocks()[i].mutex.unlock();
}

int CRVApp::WriteFileLog(const QString& strFilePath, std::string_view strLog)
{
    FileLogLock& pathLock = LockFor(strFilePath);
    SpinningLocker lock(pathLock.mutex);
    const ClockReading& now = pathLock.clock.Read();
    LogFile file;
    file.SetFileName(strFilePath);
    if (!file.Open(LogFile::AnyPath)) {
        Diagnose("文件打开失败：", strFilePath);
        return 0;
    }
    if (file.Size() > m_nMaxFileSize.load(std::memory_order_relaxed) - 1) {
        file.Close();
        QFile::remove(strFilePath);
        if (!file.Open(LogFile::AnyPath))
            return 0;
    }
    WriteString2File(file, now, LogTypePrefix(ELT_Log_File), strLog);
    return 1;
}

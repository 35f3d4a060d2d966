// The direct file log: one record appended to a file the host names.
#include "crvapp.h"

#include "clock.h"
#include "diagnostics.h"
#include "filelog.h"
#include "logfile.h"
#include "rvqlog_p.h"
#include "spinninglocker.h"

#include <QFile>
#include <QMutex>
#include <QHash>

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

// Deletes the file that strPath names, following symbolic links: through a
// link, its target goes and the link stays, so that re-opening the path
// creates the target afresh. Only a file that is still the one the path
// named a moment ago is deleted, looked up in its directory by a
// descriptor, so that a component swapped in between cannot redirect the
// deletion to another file.
void RemoveFileAtPath(const QString& strPath)
{
    const QByteArray path = QFile::encodeName(strPath);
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

void BuildFileLogLocks()
{
    FileLogLocks();
}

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
        RemoveFileAtPath(strFilePath);
        if (!file.Open(LogFile::AnyPath))
            return 0;
    }
    WriteString2File(file, now, LogTypePrefix(ELT_Log_File), strLog);
    return 1;
}

// The direct file log: one record appended to a file the host names.
#include "crvapp.h"

#include "clock.h"
#include "logfile.h"
#include "rvqlog_p.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Serialises every direct file log of the process, so records from several
// threads reach a shared file whole. Built on first use (thread-safe static
// initialisation, also when the first calls race) and destroyed at exit.
QMutex& FileLogMutex()
{
    static QMutex mutex;
    return mutex;
}

// Read only under FileLogMutex().
LocalClock& FileLogClock()
{
    static LocalClock clock;
    return clock;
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

int CRVApp::WriteFileLog(const QString& strFilePath, std::string_view strLog)
{
    QMutexLocker lock(&FileLogMutex());
    const ClockReading now = FileLogClock().Read();
    LogFile file;
    file.SetFileName(strFilePath);
    if (!file.Open(LogFile::AnyPath)) {
        Diagnose("文件打开失败：", strFilePath);
        return 0;
    }
    if (file.Size() > gFileMaxSize - 1) {
        file.Close();
        RemoveFileAtPath(strFilePath);
        if (!file.Open(LogFile::AnyPath))
            return 0;
    }
    WriteString2File(file, now, LogTypePrefix(ELT_Log_File), strLog);
    return 1;
}

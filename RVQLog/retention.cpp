// The retention pass: date directories older than the retention period are
// deleted, once per load, at the first registration.
//
// The log root and its date directories can be written by every user, who
// can swap anything below them for a link at any moment. So nothing is
// deleted by path: every directory is opened without following a link,
// and its entries are examined and removed relative to that descriptor
// (fstatat, unlinkat), so a name is never looked up twice. Nothing on
// another file system or mount is entered.
#include "crvapp.h"

#include "rvqlog_p.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where deleting may go: the file system and the mount of the directory
// the deletion starts from. The mount tells a bind mount of a directory
// on the same file system apart; kernels that do not report it leave the
// device number as the only test.
struct Boundary {
    dev_t dev = 0;
    uint64_t mountId = 0;
    bool hasMountId = false;
};

Boundary BoundaryOf(int fd)
{
    Boundary b;
    struct stat st;
    if (::fstat(fd, &st) == 0)
        b.dev = st.st_dev;
#ifdef STATX_MNT_ID
    struct statx stx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID)) {
        b.mountId = stx.stx_mnt_id;
        b.hasMountId = true;
    }
#endif
    return b;
}

bool SameBoundary(const Boundary& a, const Boundary& b)
{
    return a.dev == b.dev && (!a.hasMountId || !b.hasMountId || a.mountId == b.mountId);
}

// The names in the directory fd, without "." and ".." and without hidden
// entries (a leading dot): those are never removed.
QList<QByteArray> ListNames(int fd)
{
    QList<QByteArray> names;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

bool RemoveTreeAt(int parentFd, const char* name, const Boundary& boundary);

// One entry of a directory being deleted. Regular files go; a link goes
// as a link, when its target exists (a dangling link stays, like sockets,
// FIFOs and devices).
void RemoveEntryAt(int dirFd, const char* name, const Boundary& boundary)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        RemoveTreeAt(dirFd, name, boundary);
    } else if (S_ISREG(st.st_mode)) {
        ::unlinkat(dirFd, name, 0);
    } else if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::fstatat(dirFd, name, &target, 0) == 0)
            ::unlinkat(dirFd, name, 0);
    }
}

// Deletes the directory name inside parentFd with its contents. A link,
// or a directory on the other side of the boundary, is left whole. True
// when the directory itself was removed.
bool RemoveTreeAt(int parentFd, const char* name, const Boundary& boundary)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!SameBoundary(BoundaryOf(fd), boundary)) {
        ::close(fd);
        return false;
    }
    const QList<QByteArray> names = ListNames(fd);
    for (const QByteArray& entry : names)
        RemoveEntryAt(fd, entry.constData(), boundary);
    ::close(fd);
    // Only this directory: climbing to empty parents would take the log
    // root with the last date directory. A link put in its place since it
    // was opened is not a directory, and stays.
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

int OpenDirectory(const QByteArray& path)
{
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

bool isDigitStr(const QString& src)
{
    const QByteArray latin = src.toLatin1();
    for (char c : latin) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool IsDate(const QString& strDate)
{
    if (strDate.size() != 10)
        return false;
    if (strDate.at(4) != QLatin1Char('-') || strDate.at(7) != QLatin1Char('-'))
        return false;
    return isDigitStr(strDate.left(4)) && isDigitStr(strDate.mid(5, 2))
        && isDigitStr(strDate.right(2));
}

bool DeleteDirectory(const QString& path)
{
    if (path.isEmpty())
        return false;
    QByteArray bytes = QFile::encodeName(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    const int slash = bytes.lastIndexOf('/');
    const QByteArray name = bytes.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/")
                                                                      : bytes.left(slash);
    const int parentFd = OpenDirectory(parent);
    if (parentFd < 0)
        return true; // no parent, so nothing at path
    bool result = true;
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            result = RemoveTreeAt(parentFd, name.constData(), BoundaryOf(parentFd));
        } else if (S_ISLNK(st.st_mode)) {
            // Never deleted through a link; a link to anything else is
            // no directory at path.
            struct stat target;
            result = !(::fstatat(parentFd, name.constData(), &target, 0) == 0
                       && S_ISDIR(target.st_mode));
        }
    }
    ::close(parentFd);
    return result;
}

int CRVApp::DeleteLog()
{
    if (m_nLogSaveDay < 1)
        m_nLogSaveDay = 180;
    const QDateTime now = QDateTime::currentDateTime();
    const QString fmt = QStringLiteral("yyyy-MM-dd");
    m_strHasDeleteLogDate = now.toString(fmt);
    Diagnose("删除日志时间：", m_strHasDeleteLogDate);
    const QString strDateMin = now.addDays(-m_nLogSaveDay).toString(fmt);
    Diagnose("比这个日期小的，全部删掉：", strDateMin);

    if (m_strLogDir.isEmpty())
        return 0;
    const int rootFd = OpenDirectory(QFile::encodeName(m_strLogDir));
    if (rootFd < 0)
        return 0;
    const Boundary boundary = BoundaryOf(rootFd);
    const QList<QByteArray> names = ListNames(rootFd);
    for (const QByteArray& entry : names) {
        const QString name = QFile::decodeName(entry);
        // A file or a link of that name is no date directory: opening it
        // as a directory without following links fails, and it stays.
        if (IsDate(name) && name < strDateMin)
            RemoveTreeAt(rootFd, entry.constData(), boundary);
    }
    ::close(rootFd);
    return 1;
}

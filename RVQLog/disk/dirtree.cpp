/*
 * Deletes and measures directory trees by descriptor. A walk starts from an open parent directory;
 * each subdirectory is opened relative to its parent, checked against the Boundary, listed, and
 * its entries handled one by one. RemoveTreeAt and RemoveEntryAt call each other down the tree, as
 * MeasureTreeAt and MeasureEntriesOf do, and the same Boundary is handed down unchanged, so every
 * level is held to where the walk began. DeleteDirectory splits a path into parent and name and
 * starts a deletion there.
 */
#include "disk/dirtree.h"

#include "disk/inuse.h"

#include <QFile>
#include <QHashFunctions>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Boundary BoundaryOf(int fd)
{
    Boundary b;
    struct stat st;
    if (::fstat(fd, &st) == 0)
        b.dev = st.st_dev;
#ifdef STATX_MNT_ID
    struct statx stx;
    // The empty path with AT_EMPTY_PATH asks about fd itself. A kernel that does not report the
    // mount leaves its bit out of stx_mask, so the id counts only when the bit is set.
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

uint qHash(const FileId& id, uint seed)
{
    return ::qHash(quint64(id.ino), seed) ^ ::qHash(quint64(id.dev), seed);
}

int OpenDirectory(const QByteArray& path)
{
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

QList<QByteArray> ListNames(int fd)
{
    QList<QByteArray> names;
    // closedir closes the descriptor under the stream, so the stream gets a duplicate and fd stays
    // open for the caller's later lookups. Both share one read position, so a descriptor is listed
    // once, freshly opened.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        // Without this test the recursion would enter "." and "..". A hidden entry stays, so
        // removing its directory fails as not empty.
        if (entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

namespace {

// The directory name inside parentFd, opened without following a link,
// or -1 when it is no directory or lies across the boundary.
int OpenSubdirectoryAt(int parentFd, const char* name, const Boundary& boundary)
{
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Checked on the open descriptor, so the directory tested is the one that is walked.
    if (!SameBoundary(BoundaryOf(fd), boundary)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One entry of a directory being deleted.
void RemoveEntryAt(int dirFd, const char* name, const Boundary& boundary)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // The result is not needed: a subdirectory that stays makes the removal of its parent fail
        // too.
        RemoveTreeAt(dirFd, name, boundary);
    } else if (S_ISREG(st.st_mode)) {
        ::unlinkat(dirFd, name, 0);
    } else if (S_ISLNK(st.st_mode)) {
        struct stat target;
        if (::fstatat(dirFd, name, &target, 0) == 0)
            ::unlinkat(dirFd, name, 0);
    }
}

void MeasureEntriesOf(int fd, const Boundary& boundary, const InUseTest& inUse,
                      TreeUsage& usage)
{
    for (const QByteArray& entry : ListNames(fd)) {
        struct stat st;
        if (::fstatat(fd, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            usage.bytes += st.st_size;
            // One file in use keeps the whole directory: the rest need no test.
            if (!usage.holdsFileInUse)
                usage.holdsFileInUse = inUse.IsInUse(fd, entry.constData(), st, &usage.inUseUnknown);
        } else if (S_ISDIR(st.st_mode)) {
            // The inner walk starts with flags of its own, so its files are tested even when one
            // in use was already found here.
            const TreeUsage inner = MeasureTreeAt(fd, entry.constData(), boundary, inUse);
            usage.bytes += inner.bytes;
            usage.holdsFileInUse |= inner.holdsFileInUse;
            usage.inUseUnknown |= inner.inUseUnknown;
        }
    }
}

} // namespace

bool RemoveTreeAt(int parentFd, const char* name, const Boundary& boundary)
{
    const int fd = OpenSubdirectoryAt(parentFd, name, boundary);
    if (fd < 0)
        return false;
    // The list is complete before the first removal, so deleting does not disturb the reading of
    // the directory.
    const QList<QByteArray> names = ListNames(fd);
    for (const QByteArray& entry : names)
        RemoveEntryAt(fd, entry.constData(), boundary);
    ::close(fd);
    // Only this directory: climbing to empty parents would take the log
    // root with the last date directory. A link put in its place since it
    // was opened is not a directory, and stays.
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

TreeUsage MeasureTreeAt(int parentFd, const char* name, const Boundary& boundary,
                        const InUseTest& inUse)
{
    TreeUsage usage;
    const int fd = OpenSubdirectoryAt(parentFd, name, boundary);
    if (fd < 0)
        return usage;
    usage.isDirectory = true;
    MeasureEntriesOf(fd, boundary, inUse, usage);
    ::close(fd);
    return usage;
}

bool DeleteDirectory(const QString& path)
{
    if (path.isEmpty())
        return false;
    QByteArray bytes = QFile::encodeName(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    // "/logs/2024-05-01/" is trimmed to parent "/logs" and name "2024-05-01"; "old" gives "." and
    // "old"; "/old" gives "/" and "old".
    const int slash = bytes.lastIndexOf('/');
    const QByteArray name = bytes.mid(slash + 1);
    // "/" leaves an empty name, and ".." would lead above the path.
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
            // The boundary is the parent's, so a path that is itself a mount point is refused.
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

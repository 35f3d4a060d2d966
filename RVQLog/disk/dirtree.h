// Directory trees below the log root, walked and deleted through directory
// descriptors: a name is looked up once, relative to the directory that
// was opened, so a directory swapped for a link mid-walk is never
// followed, and nothing on another file system or mount is entered.
#ifndef RVQLOG_DIRTREE_H
#define RVQLOG_DIRTREE_H

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <sys/types.h>

// Where a walk may go: the file system and the mount of the directory it
// starts from. The mount tells a bind mount of a directory on the same
// file system apart; kernels that do not report it leave the device
// number as the only test.
struct Boundary {
    dev_t dev = 0;
    uint64_t mountId = 0;
    bool hasMountId = false;
};

Boundary BoundaryOf(int fd);
bool SameBoundary(const Boundary& a, const Boundary& b);

// A file's identity: device and inode.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};
uint qHash(const FileId& id, uint seed = 0);
using FileIdSet = QSet<FileId>;

class InUseTest; // inuse.h

// Opens a directory by path (links followed: the log root itself may be
// one); -1 when it cannot be opened.
int OpenDirectory(const QByteArray& path);

// The names in the directory fd, without "." and ".." and without hidden
// entries (a leading dot): those are never removed.
QList<QByteArray> ListNames(int fd);

// Deletes the directory name inside parentFd with its listed contents.
// Regular files go; a link goes as a link when its target exists (a
// dangling link stays, like sockets, FIFOs and devices); a directory that
// is a link, or lies across the boundary, is left whole. True when the
// directory itself was removed.
bool RemoveTreeAt(int parentFd, const char* name, const Boundary& boundary);

// Deletes the directory at path with its listed contents, never following
// a symbolic link, never entering another file system or mount than that
// of path's parent, and nothing above it. Entries are removed through
// directory descriptors, so swapping a listed directory for a link never
// redirects a removal. False for an empty path or when the directory
// itself stays; true when no directory is left at path.
bool DeleteDirectory(const QString& path);

// What a directory tree holds, as RemoveTreeAt would walk it.
struct TreeUsage {
    qint64 bytes = 0;          // the sizes of its regular files, as ls shows them
    bool holdsFileInUse = false; // one of its files is in use, by the test handed in
    bool inUseUnknown = false;   // a file was let go on its time alone (no leases)
    bool isDirectory = false;    // name was a directory (no link) within the boundary
};
TreeUsage MeasureTreeAt(int parentFd, const char* name, const Boundary& boundary,
                        const InUseTest& inUse);

#endif // RVQLOG_DIRTREE_H

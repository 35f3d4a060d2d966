// Whether a file below the log root is still in use, by this process or
// by another one on the same tree (another host, perhaps in another time
// zone, whose current day is not ours): the caps and retention never
// delete what holds such a file.
#ifndef RVQLOG_INUSE_H
#define RVQLOG_INUSE_H

#include "disk/dirtree.h"

#include <QtGlobal>

#include <sys/stat.h>

// The identities of the regular files this process has open, from
// /proc/self/fd. False when they cannot be listed.
bool OpenFilesOfProcess(FileIdSet* pIds);

// What an open-file test found out about a file.
enum class Openness {
    Closed,  // open for writing nowhere
    Open,    // open for writing somewhere, or of another owner, so possibly
    Unknown, // the file system grants no leases (NFS, FUSE): not known
};

// A read lease on fd (opened read-only), held for the lifetime of this
// object. The kernel grants one only while nobody has the file open for
// writing (in any process, this one's included); a process that opens the
// file for writing meanwhile waits until the lease goes, so it is held for
// two system calls. Readers do not count: a follower or a shipper holds
// its files open for as long as it runs, and would keep every day forever.
class ProbeLease {
public:
    explicit ProbeLease(int fd);
    ~ProbeLease();
    Q_DISABLE_COPY(ProbeLease)

    Openness Result() const { return m_result; }

private:
    int m_fd;
    Openness m_result = Openness::Unknown;
};

// Opens the regular file name in dirFd (no link followed, never waiting
// for another's lease) and tests it with a ProbeLease. A file that cannot
// be opened, or that is no longer the one st describes, counts as open.
Openness OpennessAt(int dirFd, const char* name, const struct stat& st);

// The test of a deletion pass. A file is in use when this process has it
// open, when it was modified within window of now (either side: another
// host's clock, or a file server's, may run a little ahead), or when
// OpennessAt finds it open. Default-constructed, it finds nothing in use.
class InUseTest {
public:
    InUseTest() = default;
    InUseTest(FileIdSet ownOpenFiles, qint64 nowMSecs, qint64 windowMSecs);

    bool IsOn() const { return m_on; }
    // unknown is set when the file was let go on its time alone.
    bool IsInUse(int dirFd, const char* name, const struct stat& st, bool* unknown) const;

private:
    bool m_on = false;
    FileIdSet m_ownOpenFiles;
    qint64 m_nowMSecs = 0;
    qint64 m_windowMSecs = 0;
};

// The window of a pass on a host that checks its files every heartMSecs
// (HeartSecond): that interval, and never less than the default one, which
// the other hosts on the tree may keep.
qint64 InUseWindowMSecs(qint64 heartMSecs);

#endif // RVQLOG_INUSE_H

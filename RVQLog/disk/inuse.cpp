#include "disk/inuse.h"

#include "rvqlog_p.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The kernel tells a lease holder that somebody opens its file for writing
// with a signal, SIGIO unless set, whose default action ends the process. The
// lease is let go at once anyway, so the notice is sent as SIGURG, which
// is discarded by default; a host that handles SIGURG gets no lease test.
bool LeaseNoticeIsDiscarded()
{
    struct sigaction current;
    if (::sigaction(SIGURG, nullptr, &current) != 0)
        return false;
    return !(current.sa_flags & SA_SIGINFO)
        && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN);
}

qint64 MSecsOf(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

} // namespace

bool OpenFilesOfProcess(FileIdSet* pIds)
{
    const int fd = OpenDirectory("/proc/self/fd");
    if (fd < 0)
        return false;
    for (const QByteArray& name : ListNames(fd)) {
        // Followed: each entry stands for the open file itself.
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, 0) == 0 && S_ISREG(st.st_mode))
            pIds->insert(FileId{st.st_dev, st.st_ino});
    }
    ::close(fd);
    return true;
}

ProbeLease::ProbeLease(int fd) : m_fd(-1)
{
    if (!LeaseNoticeIsDiscarded() || ::fcntl(fd, F_SETSIG, SIGURG) != 0)
        return;
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        m_fd = fd;
        m_result = Openness::Closed;
        return;
    }
    // EAGAIN: open for writing somewhere; EACCES: another owner's
    // file, which could be open anywhere. The rest: no leases here.
    if (errno == EAGAIN || errno == EACCES || errno == EPERM || errno == EBUSY)
        m_result = Openness::Open;
}

ProbeLease::~ProbeLease()
{
    if (m_fd >= 0)
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
}

Openness OpennessAt(int dirFd, const char* name, const struct stat& st)
{
    // Nothing but a regular file is opened: opening a device can act.
    if (!S_ISREG(st.st_mode))
        return Openness::Open;
    // O_NONBLOCK: a file under another's lease fails with EWOULDBLOCK at
    // once instead of waiting for it.
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Openness::Open;
    struct stat opened;
    Openness result = Openness::Open;
    if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino
        && S_ISREG(opened.st_mode)) {
        const ProbeLease lease(fd);
        result = lease.Result();
    }
    ::close(fd);
    return result;
}

InUseTest::InUseTest(FileIdSet ownOpenFiles, qint64 nowMSecs, qint64 windowMSecs)
    : m_on(true), m_ownOpenFiles(std::move(ownOpenFiles)), m_nowMSecs(nowMSecs),
      m_windowMSecs(windowMSecs)
{
}

bool InUseTest::IsInUse(int dirFd, const char* name, const struct stat& st, bool* unknown) const
{
    if (!m_on)
        return false;
    if (m_ownOpenFiles.contains(FileId{st.st_dev, st.st_ino}))
        return true;
    if (qAbs(MSecsOf(st.st_mtim) - m_nowMSecs) <= m_windowMSecs)
        return true;
    const Openness openness = OpennessAt(dirFd, name, st);
    if (openness == Openness::Unknown)
        *unknown = true;
    return openness == Openness::Open;
}

qint64 InUseWindowMSecs(qint64 heartMSecs)
{
    return std::max(heartMSecs, gLogHeartMSecs);
}

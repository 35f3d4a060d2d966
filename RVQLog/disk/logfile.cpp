#include "disk/logfile.h"

#include "runtime/cancellation.h"
#include "rvqlog_p.h"
#include "disk/treemodes.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#ifndef RWF_NOAPPEND
#define RWF_NOAPPEND 0x00000020 // Linux 6.9: this write ignores O_APPEND
#endif

namespace {

constexpr qint64 kNoReservation = std::numeric_limits<qint64>::max();

int OpenRetrying(int dirfd, const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::openat(dirfd, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens path, whose first nTrusted bytes name a directory that may be
// reached through links (the log root: the operator's choice), without
// following a link in any component after it: each directory below is
// opened with O_NOFOLLOW relative to the one above, and so is the file.
int OpenBelow(const QByteArray& path, int nTrusted, int flags)
{
    int dirfd = OpenRetrying(AT_FDCWD, nTrusted > 0 ? path.left(nTrusted).constData() : ".",
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QList<QByteArray> parts = path.mid(nTrusted).split('/');
    for (int i = 0; dirfd >= 0 && i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        if (part.isEmpty())
            continue;
        const bool last = i == parts.size() - 1;
        const int next = last ? OpenRetrying(dirfd, part.constData(), flags | O_NOFOLLOW,
                                             GetTreeModes().fileMode)
                              : OpenRetrying(dirfd, part.constData(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dirfd);
        if (last)
            return next;
        dirfd = next;
    }
    if (dirfd >= 0)
        ::close(dirfd);
    errno = ENOENT;
    return -1;
}

} // namespace

void LogFile::SetFileName(const QString& strPath, int nTrustedChars)
{
    Close();
    m_strPath = strPath;
    m_baPath = QFile::encodeName(strPath);
    m_nTrustedChars = nTrustedChars;
}

void LogFile::SetEncodedFileName(const QByteArray& baPath)
{
    Close();
    m_strPath.clear();
    m_baPath = baPath;
    m_nTrustedChars = -1;
}

bool LogFile::Open(OpenRule rule)
{
    Close();
    if (m_baPath.isEmpty())
        return false;
    int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
    if (rule == ChannelFile)
        flags |= O_NOFOLLOW;
    const int fd = rule == ChannelFile && m_nTrustedChars >= 0
        ? OpenBelow(m_baPath, QFile::encodeName(m_strPath.left(m_nTrustedChars)).size(), flags)
        : OpenRetrying(AT_FDCWD, m_baPath.constData(), flags, GetTreeModes().fileMode);
    if (fd < 0)
        return false;
    if (rule == AnyPath)
        return TakeSizeBySeeking(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_nSize = st.st_size;
    m_nReservedTo = m_nSize;
    m_nSyncedSize = m_nSize;
    m_bDirsUnsynced = true;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return true;
}

bool LogFile::TakeSizeBySeeking(int fd)
{
    // On a file just opened, fstat costs about as much again as the write
    // of a record; the end offset is the size of a regular file for a
    // fraction of that. A block device seeks to its capacity where fstat
    // says 0, so an end offset that reaches the size limit is confirmed.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    m_fd = fd;
    m_nSize = end > 0 ? end : 0;
    // Opened for one line (the direct file log): a reservation would cost
    // more than the line's own open, write and close together, and would
    // leave a chunk allocated after every such line. A cut write is ended
    // in place.
    m_nReservedTo = kNoReservation;
    m_nSyncedSize = m_nSize;
    // Only an empty file may be new in its directory.
    m_bDirsUnsynced = m_nSize == 0;
    m_dev = 0;
    m_ino = 0;
    if (m_nSize >= gFileMaxSize)
        RefreshSize();
    return true;
}

void LogFile::Close()
{
    FlushBatch();
    if (m_bSyncOnClose && NeedsSync())
        Sync();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

qint64 LogFile::RefreshSize()
{
    FlushBatch();
    struct stat st;
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0) {
        KeepReservationWithin(st.st_size);
        m_nSize = st.st_size;
    }
    return m_nSize;
}

bool LogFile::StatPath(struct stat& st)
{
    FlushBatch();
    return ::lstat(m_baPath.constData(), &st) == 0;
}

bool LogFile::IsOpenFile(const struct stat& st) const
{
    return st.st_dev == m_dev && st.st_ino == m_ino;
}

bool LogFile::IsStillAtPath()
{
    struct stat st;
    return StatPath(st) && (m_fd < 0 || IsOpenFile(st));
}

bool LogFile::SyncWithPath()
{
    struct stat st;
    if (!StatPath(st) || !IsOpenFile(st))
        return false;
    KeepReservationWithin(st.st_size);
    m_nSize = st.st_size;
    return true;
}

bool LogFile::TryLockExclusive(int nWaitMSecs)
{
    FlushBatch();
    if (m_fd < 0)
        return false;
    // Another writer holds it for one rename, some microseconds; a reader,
    // or a host stopped in its archive step, for as long as it likes.
    constexpr long kRetryNanos = 100 * 1000;
    for (long waited = 0;; waited += kRetryNanos) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited >= nWaitMSecs * 1000000L)
            return false;
        const timespec pause = {0, kRetryNanos};
        nanosleep(&pause, nullptr);
    }
}

void LogFile::Unlock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

bool LogFile::MoveTo(const QString& strPath)
{
    // A rename needs no free space, takes no time and, refusing to replace,
    // never overwrites an earlier archive.
    if (!IsStillAtPath()) {
        // Renaming would either fail for ever or move a file that is not
        // ours; the caller opens its path afresh.
        Close();
        return true;
    }
    const QByteArray& from = m_baPath;
    const QByteArray to = QFile::encodeName(strPath);
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without renameat2 flags: link refuses to replace too.
        rc = ::link(from.constData(), to.constData());
        if (rc == 0)
            ::unlink(from.constData());
    }
    if (rc != 0)
        return false;
    // The rename is a change of the directory, synced with the file.
    m_bDirsUnsynced = true;
    Close();
    return true;
}

void LogFile::Sync()
{
    FlushBatch();
    if (m_fd < 0)
        return;
    if (m_nSize != m_nSyncedSize && SyncFileData(m_fd))
        m_nSyncedSize = m_nSize;
    if (m_bDirsUnsynced) {
        SyncDirectoriesAbove(m_baPath);
        m_bDirsUnsynced = false;
    }
}

SyncJob LogFile::TakeSyncJob()
{
    FlushBatch();
    SyncJob job;
    if (m_fd < 0)
        return job;
    if (m_nSize != m_nSyncedSize) {
        job.fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (job.fd >= 0)
            m_nSyncedSize = m_nSize;
    }
    if (m_bDirsUnsynced) {
        job.dirsOf = m_baPath;
        job.dirsOf.detach(); // the path may be the host's bytes, borrowed
        m_bDirsUnsynced = false;
    }
    return job;
}

void LogFile::KeepReservationWithin(qint64 nFileSize)
{
    if (nFileSize < m_nSize && m_nReservedTo > nFileSize)
        m_nReservedTo = nFileSize;
}

bool LogFile::Reserve(size_t nBytes, qint64 nRecords)
{
    HoldOffCancellation(); // fallocate is a cancellation point
    if (ReserveAtEnd(nBytes))
        return true;
    m_nLostLines += nRecords;
    return false;
}

namespace {

bool Allocate(int fd, off_t offset, qint64 nBytes)
{
    int rc;
    do {
        rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, off_t(nBytes));
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool IsOutOfRoom(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

} // namespace

bool LogFile::ReserveAtEnd(size_t nBytes)
{
    // At the file's true end, which other processes may have moved past the
    // kept size: their lines take the reserved blocks as much as ours.
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0) {
        m_nReservedTo = kNoReservation; // not a file (a pipe, a terminal)
        return true;
    }
    const qint64 need = qint64(nBytes);
    qint64 ahead = qMax(kReserveBytes, need);
    // The host's file size limit: a line that would cross it is not begun
    // (the write would be cut there, or raise SIGXFSZ at it).
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const qint64 room = qint64(limit.rlim_cur) - qint64(end);
        if (room < need)
            return false;
        ahead = qMin(ahead, room);
    }
    bool reserved = Allocate(m_fd, end, ahead);
    if (!reserved && IsOutOfRoom(errno) && ahead > need) {
        // No room for a chunk: for this line alone, then, line by line.
        ahead = need;
        reserved = Allocate(m_fd, end, ahead);
    }
    if (reserved) {
        m_nReservedTo = m_nSize + ahead;
        return true;
    }
    if (IsOutOfRoom(errno))
        return false;
    // The file system cannot reserve (EOPNOTSUPP): lines go out as they
    // come, and a short write is ended in place.
    m_nReservedTo = kNoReservation;
    return true;
}

size_t LogFile::ReserveBatch()
{
    // All of it, or whole lines from the first as long as they have room:
    // the lines after the first that has none are lost with it, so that a
    // line is never written without the one before it (a loss line, say).
    if (ReserveAtEnd(m_batch.Bytes()))
        return m_batch.Bytes();
    size_t fits = 0;
    for (size_t i = 0; i + 1 < m_batch.Lines() && ReserveAtEnd(m_batch.LineEnd(i)); ++i)
        fits = m_batch.LineEnd(i);
    return fits;
}

void LogFile::EndFragment(qint64 nFragment)
{
    // O_APPEND left the offset at the end of the fragment; what another
    // writer appended meanwhile lies after it. The fragment is not cut off
    // with ftruncate: another writer's line can arrive between any check
    // of the size and the cut, and would be cut with it.
    const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
    if (end < nFragment || nFragment <= 0)
        return;
    if (nFragment == 1)
        OverwriteAt(end - 1, "\n", 1);
    else
        OverwriteAt(end - 2, "\r\n", 2);
}

bool LogFile::OverwriteAt(off_t offset, const char* bytes, size_t n)
{
    const iovec iov = {const_cast<char*>(bytes), n};
    ssize_t written;
    do {
        written = ::pwritev2(m_fd, &iov, 1, offset, RWF_NOAPPEND);
    } while (written < 0 && errno == EINTR);
    if (written == ssize_t(n))
        return true;
    if (written >= 0 || (errno != EOPNOTSUPP && errno != EINVAL && errno != ENOSYS))
        return false;
    // A kernel without RWF_NOAPPEND: a description of the same open file of
    // our own, without O_APPEND (clearing it on ours would also change it
    // for a forked child that shares it).
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd);
    const int fd = OpenRetrying(AT_FDCWD, proc, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    do {
        written = ::pwrite(fd, bytes, n, offset);
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == ssize_t(n);
}

bool LogFile::Write(std::string_view a, std::string_view b, std::string_view c,
                    std::string_view d, qint64 nRecords)
{
    if (m_fd < 0) {
        m_nLostLines += nRecords;
        return false;
    }
    const std::string_view parts[] = {a, b, c, d};
    size_t total = 0;
    for (std::string_view part : parts)
        total += part.size();
    if (m_bBatching && total <= LineBatch::kMaxBytes) {
        Gather(parts, 4, total, nRecords);
        return true;
    }
    FlushBatch();
    iovec iov[4];
    int count = 0;
    for (std::string_view part : parts) {
        if (!part.empty())
            iov[count++] = {const_cast<char*>(part.data()), part.size()};
    }
    return WriteOrLose(iov, count, total, nRecords);
}

qint64 LogFile::TakeLostLines()
{
    const qint64 lost = m_nLostLines;
    m_nLostLines = 0;
    return lost;
}

bool LogFile::WriteLineInBatch(std::string_view line, qint64 nRecords)
{
    if (line.size() <= LineBatch::kMaxBytes) {
        Gather(&line, 1, line.size(), nRecords);
        return true;
    }
    FlushBatch();
    const iovec iov = {const_cast<char*>(line.data()), line.size()};
    return WriteOrLose(&iov, 1, line.size(), nRecords);
}

bool LogFile::FinishWrite(std::string_view line, ssize_t written, qint64 nRecords)
{
    HoldOffCancellation(); // what follows writes through the C library
    if (written < 0)
        written = LineWriteError(written);
    // Interrupted before anything was written: the line is tried again.
    if (written < 0 && errno == EINTR) {
        const iovec iov = {const_cast<char*>(line.data()), line.size()};
        return WriteOrLose(&iov, 1, line.size(), nRecords);
    }
    if (written > 0)
        m_nSize += written;
    return Lose(written, nRecords);
}

bool LogFile::WriteOrLose(const iovec* iov, int count, size_t total, qint64 nRecords)
{
    if (m_nSize + qint64(total) > m_nReservedTo && !Reserve(total, nRecords))
        return false;
    ssize_t written = 0;
    if (WriteNow(iov, count, total, written))
        return true;
    return Lose(written, nRecords);
}

bool LogFile::Lose(ssize_t written, qint64 nRecords)
{
    // A short write is never completed by a second write: O_APPEND would
    // put the rest after whatever another process appended meanwhile,
    // splitting two lines. The record is lost whole instead.
    if (written > 0)
        EndFragment(written);
    m_nLostLines += nRecords;
    return false;
}

bool LogFile::WriteNow(const iovec* iov, int count, size_t total, ssize_t& written)
{
    do {
        // The kernel takes one buffer measurably faster than a vector.
        written = count == 1 ? ::write(m_fd, iov[0].iov_base, iov[0].iov_len)
                             : ::writev(m_fd, iov, count);
    } while (written < 0 && errno == EINTR);
    if (written > 0)
        m_nSize += written;
    return written == ssize_t(total);
}

void LogFile::Gather(const std::string_view* parts, int nParts, size_t nTotal,
                     qint64 nRecords)
{
    if (m_batch.WouldOverflow(nTotal))
        FlushBatch();
    for (int i = 0; i < nParts; ++i)
        m_batch.AddPart(parts[i]);
    m_batch.EndLine(nRecords);
    m_nSize += qint64(nTotal);
}

void LogFile::EndBatch()
{
    FlushBatch();
    m_bBatching = false;
}

void LogFile::WriteBatch()
{
    const std::string_view bytes = m_batch.View();
    // The gathered lines are counted in the kept size already; what is
    // written is counted again by WriteNow.
    m_nSize -= qint64(bytes.size());
    size_t fits = 0;
    if (m_fd >= 0)
        fits = m_nSize + qint64(bytes.size()) > m_nReservedTo ? ReserveBatch() : bytes.size();
    const iovec iov = {const_cast<char*>(bytes.data()), fits};
    ssize_t written = 0;
    if (fits == 0 || !WriteNow(&iov, 1, fits, written) || fits < bytes.size()) {
        // The lines it carried are in the file; the one it cut is ended,
        // and the ones after it are lost, as a single record's would be.
        const size_t carried = written > 0 ? size_t(written) : 0;
        const size_t cut = m_batch.CutLineBytes(carried);
        if (cut > 0)
            EndFragment(qint64(cut));
        m_nLostLines += m_batch.RecordsFrom(carried - cut);
    }
    m_batch.Clear();
}

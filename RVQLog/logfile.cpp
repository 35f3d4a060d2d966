#include "logfile.h"

#include "rvqlog_p.h"
#include "treemodes.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

void LogFile::SetFileName(const QString& strPath)
{
    Close();
    m_strPath = strPath;
}

bool LogFile::Open(OpenRule rule)
{
    Close();
    if (m_strPath.isEmpty())
        return false;
    int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
    if (rule == ChannelFile)
        flags |= O_NOFOLLOW;
    const QByteArray path = QFile::encodeName(m_strPath);
    int fd;
    do {
        fd = ::open(path.constData(), flags, GetTreeModes().fileMode);
    } while (fd < 0 && errno == EINTR);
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
    m_dev = 0;
    m_ino = 0;
    if (m_nSize >= gFileMaxSize)
        RefreshSize();
    return true;
}

void LogFile::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

qint64 LogFile::RefreshSize()
{
    struct stat st;
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
        m_nSize = st.st_size;
    return m_nSize;
}

bool LogFile::IsStillAtPath() const
{
    struct stat st;
    if (::lstat(QFile::encodeName(m_strPath).constData(), &st) != 0)
        return false;
    return m_fd < 0 || (st.st_dev == m_dev && st.st_ino == m_ino);
}

void LogFile::DropPartialLine(qint64 nPartial)
{
    if (nPartial <= 0)
        return;
    // O_APPEND leaves the offset at the end of our own last write; cut
    // only when nothing was appended after it by another writer.
    const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
    struct stat st;
    if (end >= nPartial && ::fstat(m_fd, &st) == 0 && st.st_size == end
        && ::ftruncate(m_fd, end - nPartial) == 0)
        m_nSize -= nPartial;
}

bool LogFile::Write(std::string_view a, std::string_view b, std::string_view c,
                    std::string_view d)
{
    if (m_fd < 0)
        return false;
    iovec iov[4];
    int count = 0;
    for (std::string_view part : {a, b, c, d}) {
        if (!part.empty()) {
            iov[count].iov_base = const_cast<char*>(part.data());
            iov[count].iov_len = part.size();
            ++count;
        }
    }
    iovec* next = iov;
    qint64 partial = 0; // bytes of this line already in the file
    while (count > 0) {
        // The kernel takes one buffer measurably faster than a vector.
        const ssize_t written = count == 1 ? ::write(m_fd, next->iov_base, next->iov_len)
                                           : ::writev(m_fd, next, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            DropPartialLine(partial);
            return false;
        }
        partial += written;
        m_nSize += written;
        size_t left = size_t(written);
        while (count > 0 && left >= next->iov_len) {
            left -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + left;
            next->iov_len -= left;
        }
    }
    return true;
}

/*
 * Opens log files below a root and turns their bytes into records. OpenTreeFile yields a
 * descriptor, which a FileRecords then owns and closes. Drain pulls bytes through ReadBytes into
 * the record stream and hands out the finished records; Peek queues what Drain gives and Pop takes
 * from that queue. A direct call to Drain bypasses the queue, so records already waiting there are
 * not in its result.
 */
#include "recordfile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const qint64 kBlockBytes = 1 << 20;

QString Reason(int error)
{
    if (error == ELOOP)
        return QStringLiteral("a symbolic link");
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void SkipReport::Skip(const QString& strPath, const QString& strWhy)
{
    if (m_paths.contains(strPath))
        return;
    m_paths.insert(strPath);
    std::fprintf(stderr, "rvqlog: %s: %s, skipped\n", qUtf8Printable(strPath), qUtf8Printable(strWhy));
}

// Walks down one component at a time from the open parent directory, so a component swapped for a
// link midway is refused by O_NOFOLLOW. When nothing follows the root, the root directory itself
// reaches fstat and is refused there.
int OpenTreeFile(const QString& strRoot, const QString& strPath, QString& strWhy)
{
    if (!strPath.startsWith(strRoot)) {
        strWhy = QStringLiteral("outside the log root");
        return -1;
    }
    int dir = ::open(QFile::encodeName(strRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QStringList parts = strPath.mid(strRoot.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; dir >= 0 && i < parts.size(); ++i) {
        const bool bLast = i + 1 == parts.size();
        // O_NONBLOCK: opening a FIFO for reading does not wait for a writer.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (bLast ? O_NONBLOCK : O_DIRECTORY);
        const int next = ::openat(dir, QFile::encodeName(parts[i]).constData(), flags);
        // close may overwrite errno, and Reason needs the value openat left.
        const int error = errno;
        ::close(dir);
        dir = next;
        errno = error;
    }
    if (dir < 0) {
        strWhy = Reason(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(dir, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(dir);
        strWhy = QStringLiteral("not a regular file");
        return -1;
    }
    ::fcntl(dir, F_SETFL, 0);
    return dir;
}

FileRecords::FileRecords(int fd, const RecordSource& source)
    : m_fd(fd)
{
    m_stream.SetSource(source);
}

FileRecords::~FileRecords()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 FileRecords::ReadBytes(char* data, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// Once a Drain brings nothing, m_bEnd keeps Peek from reading again until Rewind. The pointer
// holds until the next Pop or Rewind.
const Record* FileRecords::Peek(bool bRestAtEnd)
{
    while (m_ready.empty()) {
        if (m_bEnd) {
            if (!bRestAtEnd || !m_stream.HoldsBytes())
                return nullptr;
            QList<Record> out;
            m_stream.Take(out, true);
            m_ready.insert(m_ready.end(), out.begin(), out.end());
            continue;
        }
        QList<Record> out;
        bool bMore = false;
        if (!Drain(kBlockBytes, out, bMore))
            m_bEnd = true;
        m_ready.insert(m_ready.end(), out.begin(), out.end());
    }
    return &m_ready.front();
}

// Call only after Peek gave a record: front of an empty deque is undefined.
Record FileRecords::Pop()
{
    Record r = std::move(m_ready.front());
    m_ready.pop_front();
    return r;
}

bool FileRecords::Drain(qint64 nMax, QList<Record>& out, bool& bMore)
{
    // One buffer for all instances, so calls to Drain must not overlap between threads.
    static std::vector<char> block(kBlockBytes);
    qint64 nRead = 0;
    bMore = false;
    while (nRead < nMax) {
        const qint64 n = ReadBytes(block.data(), qMin<qint64>(kBlockBytes, nMax - nRead));
        if (n < 0)
            m_bFailed = true;
        if (n <= 0)
            break;
        nRead += n;
        m_nOffset += n;
        m_stream.Append(block.data(), n);
        m_stream.Take(out, false);
    }
    // Reaching the limit does not prove that bytes remain: a file ending exactly at nMax sets
    // bMore, and the next call returns false.
    bMore = nRead >= nMax;
    return nRead > 0;
}

void FileRecords::Rewind()
{
    ::lseek(m_fd, 0, SEEK_SET);
    m_nOffset = 0;
    m_stream.Restart();
    m_ready.clear();
    m_bEnd = false;
}

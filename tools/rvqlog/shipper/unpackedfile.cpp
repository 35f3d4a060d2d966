#include "unpackedfile.h"

#include "disk/gzipreader.h"

#include <unistd.h>

#include <cstring>

namespace {

const qint64 kStep = 256 * 1024;

} // namespace

UnpackedFile::UnpackedFile(int fd)
    : m_fd(fd)
{
}

UnpackedFile::~UnpackedFile() = default;

qint64 UnpackedFile::ReadAt(qint64 nPos, char* data, qint64 nSize)
{
    if (m_bEnd && nPos >= Known())
        return 0;
    if ((!m_gz || nPos < m_nStart) && !Rewind())
        return -1;
    if (!UnpackTo(nPos, nPos + nSize))
        return -1;
    const qint64 n = qMin(nSize, Known() - nPos);
    if (n <= 0)
        return 0;
    memcpy(data, m_kept.constData() + (nPos - m_nStart), size_t(n));
    return n;
}

void UnpackedFile::Release()
{
    const qint64 nKnown = Known();
    m_gz.reset();
    m_kept = QByteArray();
    // Read through, the end is known for good; else the next read starts
    // from the beginning.
    m_nStart = m_bEnd ? nKnown : 0;
}

bool UnpackedFile::Rewind()
{
    if (lseek(m_fd, 0, SEEK_SET) != 0)
        return false;
    m_gz = std::make_unique<GzipReader>(m_fd);
    m_nStart = 0;
    m_kept.clear();
    m_bEnd = false;
    return true;
}

// Unpacks until the bytes kept reach nEnd or the end, keeping none
// before nPos.
bool UnpackedFile::UnpackTo(qint64 nPos, qint64 nEnd)
{
    while (!m_bEnd && Known() < nEnd) {
        if (Known() <= nPos) {
            m_nStart = Known(); // skipping: nothing before nPos is kept
            m_kept.clear();
        }
        const int old = m_kept.size();
        const qint64 want = qMin(kStep, nEnd - Known());
        m_kept.resize(old + int(want));
        const qint64 n = m_gz->Read(m_kept.data() + old, m_kept.size() - old);
        m_kept.resize(old + int(qMax<qint64>(n, 0)));
        if (n < 0)
            return false;
        m_bEnd = n == 0;
    }
    const int drop = int(qBound<qint64>(0, nPos - m_nStart, m_kept.size()));
    m_kept.remove(0, drop);
    m_nStart += drop;
    return true;
}

/*
 * Cuts the bytes of a descriptor into lines inside one buffer. Next looks for a line end,
 * overwrites it with NUL and returns a pointer into the buffer; when the buffered bytes hold no
 * whole line it calls Fill, which moves the unfinished line to the front and reads more behind it.
 * That move is why a line handed out earlier does not outlast the next call.
 */
#include "linereader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

LineReader::LineReader(int fd, std::size_t nBufferSize)
    : m_fd(fd)
    , m_buffer(nBufferSize)
{
}

const char* LineReader::Next()
{
    for (;;) {
        char* begin = m_buffer.data() + m_begin;
        char* from = begin + m_scanned;
        char* nl = static_cast<char*>(std::memchr(from, '\n', m_end - m_begin - m_scanned));
        if (nl) {
            *nl = '\0';
            if (nl > begin && nl[-1] == '\r')
                nl[-1] = '\0';
            m_begin = std::size_t(nl + 1 - m_buffer.data());
            m_scanned = 0;
            return begin;
        }
        m_scanned = m_end - m_begin;
        if (m_bEof) {
            if (m_begin == m_end)
                return nullptr;
            m_buffer[m_end] = '\0'; // Fill keeps one byte free for this
            if (m_end > m_begin && m_buffer[m_end - 1] == '\r')
                m_buffer[m_end - 1] = '\0';
            m_begin = m_end;
            m_scanned = 0;
            return begin;
        }
        if (!Fill())
            return nullptr;
    }
}

bool LineReader::Fill()
{
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    // With no room left, read would be asked for 0 bytes and its 0 would pass for the end of
    // input.
    if (m_end + 1 >= m_buffer.size())
        m_buffer.resize(m_buffer.size() * 2);
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - 1 - m_end);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            m_bFailed = true;
            return false;
        }
        if (n == 0)
            m_bEof = true;
        m_end += std::size_t(n);
        return true;
    }
}

// Lines of a file descriptor, read in large blocks.
#ifndef RVQLOG_TOOL_LINEREADER_H
#define RVQLOG_TOOL_LINEREADER_H

#include <cstddef>
#include <vector>

// Hands out each line NUL-terminated inside its own buffer, so that a
// line costs no allocation; the buffer grows only for a line longer than
// itself.
class LineReader {
public:
    explicit LineReader(int fd, std::size_t nBufferSize = std::size_t(1) << 20);

    // The next line without its "\n" (and without one "\r" before it, so
    // CR LF input does not end in a doubled CR). It stays valid until the
    // next call. A last line without "\n" counts. Null at the end of the
    // input or on a read error.
    const char* Next();
    bool Failed() const { return m_bFailed; }

private:
    bool Fill();

    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0; // first byte not yet handed out
    std::size_t m_scanned = 0; // bytes from m_begin known to hold no "\n"
    std::size_t m_end = 0;
    bool m_bEof = false;
    bool m_bFailed = false;
};

#endif // RVQLOG_TOOL_LINEREADER_H

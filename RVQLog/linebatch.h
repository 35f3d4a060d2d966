// LineBatch: record lines gathered for one write(2).
#ifndef RVQLOG_LINEBATCH_H
#define RVQLOG_LINEBATCH_H

#include <string>
#include <string_view>
#include <vector>

// Whole lines, in the order they came, waiting to be written together.
// Bounded, so that one write(2) stays short and a thread waiting for its
// line is not held up long.
class LineBatch {
public:
    static constexpr size_t kMaxLines = 64;
    static constexpr size_t kMaxBytes = 64 * 1024;

    bool IsEmpty() const { return m_ends.empty(); }
    size_t Bytes() const { return m_bytes.size(); }
    std::string_view View() const { return m_bytes; }
    // True when a line of nBytes more would not fit.
    bool WouldOverflow(size_t nBytes) const
    {
        return m_ends.size() >= kMaxLines || m_bytes.size() + nBytes > kMaxBytes;
    }
    // Starts a line; its parts follow with AddPart, then EndLine.
    void AddPart(std::string_view part) { m_bytes.append(part.data(), part.size()); }
    void EndLine() { m_ends.push_back(m_bytes.size()); }
    // Bytes of the line that a write of nWritten bytes cut, 0 when it ended
    // on a line boundary.
    size_t CutLineBytes(size_t nWritten) const
    {
        size_t start = 0;
        for (const size_t end : m_ends) {
            if (nWritten < end)
                return nWritten - start;
            start = end;
        }
        return 0;
    }
    // The lines that begin at or after byte nOffset.
    size_t LinesFrom(size_t nOffset) const
    {
        size_t lines = 0;
        size_t start = 0;
        for (const size_t end : m_ends) {
            if (start >= nOffset)
                ++lines;
            start = end;
        }
        return lines;
    }
    void Clear()
    {
        m_bytes.clear();
        m_ends.clear();
    }

private:
    std::string m_bytes;
    std::vector<size_t> m_ends; // end offset of each line
};

#endif // RVQLOG_LINEBATCH_H

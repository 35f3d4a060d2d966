// LineBatch: record lines gathered for one write(2).
#ifndef RVQLOG_LINEBATCH_H
#define RVQLOG_LINEBATCH_H

#include <QtGlobal>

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
    size_t Lines() const { return m_ends.size(); }
    // The offset just past line i's line end.
    size_t LineEnd(size_t i) const { return m_ends[i]; }
    size_t Bytes() const { return m_bytes.size(); }
    std::string_view View() const { return m_bytes; }
    // True when a line of nBytes more would not fit.
    bool WouldOverflow(size_t nBytes) const
    {
        return m_ends.size() >= kMaxLines || m_bytes.size() + nBytes > kMaxBytes;
    }
    // Starts a line; its parts follow with AddPart, then EndLine with the
    // records the line's loss would lose (see LogFile::Write).
    void AddPart(std::string_view part) { m_bytes.append(part.data(), part.size()); }
    void EndLine(qint64 nRecords)
    {
        m_ends.push_back(m_bytes.size());
        m_records.push_back(nRecords);
    }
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
    // The records of the lines that begin at or after byte nOffset.
    qint64 RecordsFrom(size_t nOffset) const
    {
        qint64 records = 0;
        size_t start = 0;
        for (size_t i = 0; i < m_ends.size(); ++i) {
            if (start >= nOffset)
                records += m_records[i];
            start = m_ends[i];
        }
        return records;
    }
    void Clear()
    {
        m_bytes.clear();
        m_ends.clear();
        m_records.clear();
    }

private:
    std::string m_bytes;
    std::vector<size_t> m_ends; // end offset of each line
    std::vector<qint64> m_records; // what each line's loss loses
};

#endif // RVQLOG_LINEBATCH_H

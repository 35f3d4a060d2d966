// Reading the files of a log tree that other users may write: only
// regular files, never through a link, in bounded memory.
#ifndef RVQLOG_TOOL_RECORDFILE_H
#define RVQLOG_TOOL_RECORDFILE_H

#include "records.h"

#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <sys/types.h>

// Files that were not read, each told once on standard error:
//   "rvqlog: ROOT/2024-03-05/Main.log: not a regular file, skipped"
class SkipReport {
public:
    void Skip(const QString& strPath, const QString& strWhy);
    bool Any() const { return !m_paths.isEmpty(); }

private:
    QSet<QString> m_paths;
};

// Opens strPath for reading when it is a regular file below strRoot that
// is reached without a link below the root (the root itself may be one);
// a FIFO or a device is never opened for reading, so it cannot block or
// flood the reader. -1, with the reason in strWhy, otherwise.
int OpenTreeFile(const QString& strRoot, const QString& strPath, QString& strWhy);

// The records of one open file, read in blocks as they are asked for.
// Memory stays within a block, the records of one block and one record
// held back (at most kMaxRecordBytes).
class FileRecords {
public:
    FileRecords(int fd, const RecordSource& source);
    virtual ~FileRecords();
    FileRecords(const FileRecords&) = delete;
    FileRecords& operator=(const FileRecords&) = delete;

    // The next record, reading on as needed; null at the end of the bytes
    // there are now. bRestAtEnd: bytes held back at the end go out as a
    // record (a file that is not being written); else they wait for more.
    const Record* Peek(bool bRestAtEnd = true);
    Record Pop();

    // Reads at most nMax bytes on, and moves the records they complete to
    // out. True when bytes came; bMore when there may be more than nMax.
    bool Drain(qint64 nMax, QList<Record>& out, bool& bMore);
    void TakeHeld(QList<Record>& out) { m_stream.Take(out, true); }

    // Back to the first byte, forgetting what was held (truncated file).
    void Rewind();
    int Fd() const { return m_fd; }
    qint64 Offset() const { return m_nOffset; }
    bool Failed() const { return m_bFailed; }
    void SetSource(const RecordSource& source) { m_stream.SetSource(source); }

protected:
    // The next bytes of the file, as read(2) gives them. A reader of
    // compressed files overrides this.
    virtual qint64 ReadBytes(char* data, qint64 size);

private:
    int m_fd;
    RecordStream m_stream;
    std::deque<Record> m_ready;
    qint64 m_nOffset = 0;
    bool m_bEnd = false;
    bool m_bFailed = false;
};

#endif // RVQLOG_TOOL_RECORDFILE_H

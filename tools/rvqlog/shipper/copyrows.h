// Records of a log file as rows of PostgreSQL's COPY text format.
#ifndef RVQLOG_TOOL_SHIPPER_COPYROWS_H
#define RVQLOG_TOOL_SHIPPER_COPYROWS_H

#include <QByteArray>
#include <QHash>

// Longest text stored whole; a longer one keeps its first bytes up to
// this, and cut_from says how long it was.
constexpr int kTextLimit = 16 * 1024 * 1024;

// Appends "ESCAPED" for one text field: backslash, tab, LF and CR as
// COPY's escapes.
void AppendCopyText(QByteArray& out, const char* p, int n);

// Rows of the staging table rvqlog_incoming (file_ref, type, logged_at,
// utc_offset, text, raw, cut_from, file_offset), one per record.
class CopyRows {
public:
    // Takes the whole records at the start of the n bytes at data, which
    // begin at nOffset of the file known as nFileRef in the batch, and
    // returns how many bytes they take. A record is whole when the next
    // one begins after it; the last one when it ends in a line end and
    // the file is at rest (bAtRest: it did not grow since the last look),
    // or in any case once the file is gone (bFinal). Banner lines take
    // their bytes but make no row. Text before a file's first time stamp
    // is a plain record at the file's modification time (nMtimeMs).
    int Take(int nFileRef, qint64 nOffset, const char* data, int n, bool bAtRest, bool bFinal,
             qint64 nMtimeMs);

    const QByteArray& Data() const { return m_data; }
    int Count() const { return m_nCount; }
    void Clear();

private:
    void AddRecord(int nFileRef, qint64 nOffset, const char* p, int n, qint64 nMtimeMs);
    // Appends "logged_at\tutc_offset" for a record's 23-byte time stamp;
    // false when it is no local time there is.
    bool AppendStampTime(const char* stamp);
    void AppendLocalTime(qint64 nMsecsSinceEpoch);

    QByteArray m_data;
    int m_nCount = 0;
    // "yyyy-MM-dd hh:mm" -> "+01:00\t3600", empty for no such local time:
    // the zone's offset is the same for every record of a minute.
    QHash<QByteArray, QByteArray> m_offsets;
    QByteArray m_lastMinute;
    QByteArray m_lastOffset;
};

#endif // RVQLOG_TOOL_SHIPPER_COPYROWS_H

// Splitting the bytes of a log file into records.
#ifndef RVQLOG_TOOL_RECORDS_H
#define RVQLOG_TOOL_RECORDS_H

#include "recordtype.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Where records come from: "Main", "debug", "2024-03-05/Main_Debug.log".
struct RecordSource {
    QString logName;
    QString channel; // main, debug, error or operator
    QString file;    // relative to the log root
};

// One record as it lies in the file: the line that starts with its time
// stamp plus every following line without one (a message with line breaks
// runs over several lines), CR LF included.
struct Record {
    QByteArray stamp; // "yyyy-MM-dd hh:mm:ss:zzz", orders records in time
    QByteArray bytes;
    RecordKind kind = RecordKind::Plain;
    bool banner = false; // the line of "=" that marks a freshly opened file
    // The bytes go on a record given out before (read while it was being
    // written, or cut at the bound below): no stamp of their own.
    bool continued = false;
    // Cut at the bound below: the record goes on in the next one.
    bool cut = false;
    RecordSource source;
};

// The most bytes a record is held back for: beyond it the record goes out
// in parts, so that a file that grows without a line end cannot take all
// memory. Far above any record a host writes in practice (16 MiB).
const int kMaxRecordBytes = 64 << 20;

// bytes without the CR LF (or LF) at its end, if any.
QByteArray WithoutLineEnd(const QByteArray& bytes);

// The text of a record: what follows the stamp, the blank and the type's
// prefix, without the line end; all of a continued part.
QByteArray RecordText(const Record& r);

// True when the n bytes at p begin with "yyyy-MM-dd hh:mm:ss:zzz" (digits
// where the format has digits), or, for n < 23, with that much of it.
bool IsStampPrefix(const char* p, int n);
inline bool StartsWithStamp(const char* p, int n) { return n >= 23 && IsStampPrefix(p, 23); }

// Bytes of one file in the order they were read, given out as whole
// records. The library writes each record with one write call ending in
// CR LF, so bytes ending in CR LF end a record; anything else is held back
// until more bytes come or the file is at rest, and at most
// kMaxRecordBytes of it.
class RecordStream {
public:
    // Every record given out from now on carries this source.
    void SetSource(const RecordSource& source) { m_source = source; }
    void Append(const char* data, qint64 size) { m_buffer.append(data, int(size)); }
    // Moves the whole records into out. With bAtRest (end of the file, or
    // no new bytes since the last look) the held-back rest goes out too.
    void Take(QList<Record>& out, bool bAtRest);
    bool HoldsBytes() const { return !m_buffer.isEmpty(); }
    // Forgets the bytes held back and what came before them (the file was
    // truncated: what follows starts afresh).
    void Restart();

private:
    void FindStarts(bool bAtRest);
    bool Emit(QList<Record>& out, int begin, int end);

    QByteArray m_buffer;
    int m_nScanned = 0;   // bytes of m_buffer searched for record starts
    QList<int> m_starts;  // the record starts found there, after the first byte
    bool m_bCutOpen = false; // the buffer begins inside a line of a cut record
    RecordSource m_source;
    // Lines that continue a record already given out (bytes read while the
    // record was being written) go out with that record's stamp and kind.
    QByteArray m_lastStamp;
    RecordKind m_lastKind = RecordKind::Plain;
};

#endif // RVQLOG_TOOL_RECORDS_H

/*
 * Cuts a stretch of a log file into records and writes them as lines of tab-separated COPY text
 * into m_data. Take finds where records end and reports the bytes used up, AddRecord builds a row,
 * and AppendStampTime or AppendLocalTime fills its two time columns. Rows from several files
 * gather until Clear, and their fields must follow the column order of the staging table. Zone
 * offsets are cached by minute and outlive Clear.
 */
#include "copyrows.h"

#include "records.h"
#include "recordtype.h"
#include "utf8.h"

#include <QDateTime>

#include <cstring>

namespace {

const int kStampLength = 23;

struct TypeMark {
    RecordKind kind;
    const char* name;
    int prefixBytes; // the separator blank and the prefix, in UTF-8
};

// The byte counts must match the prefixes that KindOfLine compares. For debug that is two blanks,
// "~" and three characters of three bytes: 2 + 1 + 9 = 12. "×" takes two bytes and "√" three,
// hence 13 and 14.
const TypeMark kTypes[] = {
    {RecordKind::Plain, "plain", 3},     {RecordKind::Debug, "debug", 12},
    {RecordKind::Error, "error", 13},    {RecordKind::Operation, "operation", 14},
    {RecordKind::Key, "key", 12},        {RecordKind::Common, "common", 12},
};

const TypeMark& MarkOf(RecordKind kind)
{
    for (const TypeMark& t : kTypes) {
        if (t.kind == kind)
            return t;
    }
    return kTypes[0];
}

// n excludes the line end, so a banner has exactly 23 + 2 + 88 = 113 bytes. A longer or shorter
// run of "=" is an ordinary record.
bool IsBanner(const char* p, int n)
{
    static const QByteArray banner = "  " + QByteArray(88, '=');
    return n == kStampLength + banner.size() && std::memcmp(p + kStampLength, banner.constData(), size_t(banner.size())) == 0;
}

int LineEndLength(const char* p, int n)
{
    if (n >= 2 && p[n - 2] == '\r' && p[n - 1] == '\n')
        return 2;
    return n >= 1 && p[n - 1] == '\n' ? 1 : 0;
}

// Gives two COPY fields in one string, the offset as text and in seconds: -12600 becomes "-03:30",
// a tab and "-12600". Seconds join the first field only when the offset is no whole number of
// minutes.
QByteArray OffsetText(int nSeconds)
{
    const int a = nSeconds < 0 ? -nSeconds : nSeconds;
    QByteArray s = nSeconds < 0 ? "-" : "+";
    s += QByteArray::number(a / 3600).rightJustified(2, '0') + ':'
        + QByteArray::number(a / 60 % 60).rightJustified(2, '0');
    if (a % 60)
        s += ':' + QByteArray::number(a % 60).rightJustified(2, '0');
    return s + '\t' + QByteArray::number(nSeconds);
}

// The caller must have checked that all n bytes are digits; StartsWithStamp does that for stamps.
int Digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

} // namespace

// Runs without special bytes are appended in one piece. Working on bytes is enough, as none of the
// four escaped ones occurs inside a multi-byte UTF-8 character.
void AppendCopyText(QByteArray& out, const char* p, int n)
{
    const char* end = p + n;
    while (p < end) {
        const char* run = p;
        while (p < end && *p != '\\' && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        out.append(run, int(p - run));
        if (p == end)
            break;
        out.append('\\');
        out.append(*p == '\\' ? '\\' : *p == '\t' ? 't' : *p == '\n' ? 'n' : 'r');
        ++p;
    }
}

void CopyRows::Clear()
{
    m_data.clear();
    m_nCount = 0;
}

// With records of 40 and 30 bytes and neither flag set, the first is added and 40 returned; the
// caller offers the other 30 again later, from the advanced offset. A return of 0 means that no
// record was whole, on which Shipper::TakeFrom retries with a larger chunk unless it has reached
// the end.
int CopyRows::Take(int nFileRef, qint64 nOffset, const char* data, int n, bool bAtRest, bool bFinal,
                   qint64 nMtimeMs)
{
    int begin = 0;
    int taken = 0;
    while (begin < n) {
        // The record runs to the next line that begins with a time stamp.
        int end = n;
        for (const char* nl = static_cast<const char*>(std::memchr(data + begin, '\n', size_t(n - begin)));
             nl; nl = static_cast<const char*>(std::memchr(nl + 1, '\n', size_t(data + n - nl - 1)))) {
            const int next = int(nl - data) + 1;
            if (next < n && StartsWithStamp(data + next, n - next)) {
                end = next;
                break;
            }
        }
        // The last record has no successor to bound it, and more lines of it may still be written.
        // Taking it too early would turn those lines into a plain record of their own.
        if (end == n && !bFinal && !(bAtRest && LineEndLength(data + begin, n - begin) > 0))
            break;
        AddRecord(nFileRef, nOffset + begin, data + begin, end - begin, nMtimeMs);
        begin = end;
        taken = end;
    }
    return taken;
}

void CopyRows::AddRecord(int nFileRef, qint64 nOffset, const char* p, int n, qint64 nMtimeMs)
{
    const bool bStamped = StartsWithStamp(p, n);
    if (bStamped && IsBanner(p, n - LineEndLength(p, n)))
        return;
    // Remembered so that the file number and type already written can be dropped if the stamp
    // turns out to be no real time.
    const int rowStart = m_data.size();
    m_data += QByteArray::number(nFileRef) + '\t';
    const TypeMark& mark = bStamped ? MarkOf(KindOfLine(QByteArray::fromRawData(p, n))) : kTypes[0];
    m_data += mark.name;
    m_data += '\t';
    int textBegin = 0;
    if (bStamped && AppendStampTime(p)) {
        textBegin = kStampLength + mark.prefixBytes;
    } else {
        // Not a record of the library's: kept whole, time stamp included.
        m_data.resize(rowStart);
        m_data += QByteArray::number(nFileRef) + "\tplain\t";
        AppendLocalTime(nMtimeMs);
    }
    // A stamped line can be shorter than stamp and mark together. For a stamp plus CR LF, n is 25
    // and textBegin 26: the pointer stops at 25 and the length is raised from -3 to 0.
    const char* text = p + qMin(textBegin, n);
    const int textLength = qMax(0, n - LineEndLength(p, n) - textBegin);
    const bool bValid = IsStorableUtf8(text, textLength);
    const int kept = bValid ? Utf8PrefixLength(text, textLength, kTextLimit) : qMin(textLength, kTextLimit);
    m_data += '\t';
    if (bValid) {
        AppendCopyText(m_data, text, kept);
        m_data += "\t\\N\t";
    } else {
        const QByteArray decoded = StorableUtf8(text, kept);
        AppendCopyText(m_data, decoded.constData(), decoded.size());
        // COPY reads the doubled backslash as one, so the raw column receives PostgreSQL's "\x"
        // hex form of the bytes kept.
        m_data += "\t\\\\x" + QByteArray::fromRawData(text, kept).toHex() + '\t';
    }
    // Filled only when bytes were dropped: 20 MiB of invalid UTF-8 keep 16777216 bytes and write
    // 20971520 here.
    if (kept < textLength)
        m_data += QByteArray::number(textLength);
    else
        m_data += "\\N";
    m_data += '\t' + QByteArray::number(nOffset) + '\n';
    ++m_nCount;
}

bool CopyRows::AppendStampTime(const char* stamp)
{
    const QByteArray minute = QByteArray::fromRawData(stamp, 16);
    if (minute != m_lastMinute) {
        auto it = m_offsets.find(minute);
        if (it == m_offsets.end()) {
            const QDate date(Digits(stamp, 4), Digits(stamp + 5, 2), Digits(stamp + 8, 2));
            const QTime time(Digits(stamp + 11, 2), Digits(stamp + 14, 2));
            QByteArray offset;
            // StartsWithStamp checks digits only, so a month 13 gets this far; it leaves offset
            // empty, which marks the minute as unusable.
            if (date.isValid() && time.isValid() && Digits(stamp + 17, 2) < 60) {
                const QDateTime local(date, time, Qt::LocalTime);
                // A time the clock skips (the hour a zone moves forward)
                // reads as the offset before the step.
                offset = OffsetText(local.isValid() ? local.offsetFromUtc()
                                                    : QDateTime(date, time.addSecs(-3600), Qt::LocalTime).offsetFromUtc());
            }
            // The key is a copy of its own, because minute merely points into the caller's buffer,
            // which does not outlive the call.
            it = m_offsets.insert(QByteArray(stamp, 16), offset);
        }
        m_lastMinute = it.key();
        m_lastOffset = it.value();
    }
    // Nothing has been appended yet at this point, so on false AddRecord has only its own two
    // fields to undo.
    if (m_lastOffset.isEmpty())
        return false;
    // The colon before the milliseconds becomes a dot: "2024-03-05 09:15:02:123" is written as
    // "2024-03-05 09:15:02.123", with the offset fields right behind it.
    m_data.append(stamp, 19);
    m_data += '.';
    m_data.append(stamp + 20, 3);
    m_data += m_lastOffset;
    return true;
}

void CopyRows::AppendLocalTime(qint64 nMsecsSinceEpoch)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(nMsecsSinceEpoch, Qt::LocalTime);
    m_data += local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
    m_data += OffsetText(local.offsetFromUtc());
}

/*
 * Cuts a stream of log bytes into records, each beginning at a line that opens with a time stamp.
 * Take has FindStarts note where such lines begin, passes the finished stretches to Emit and keeps
 * the rest in the buffer for the next call. Emit remembers the last stamp and kind, so that pieces
 * without a stamp of their own can carry them on.
 */
#include "records.h"

namespace {

const char kStampShape[] = "0000-00-00 00:00:00:000";
const int kStampLength = 23;

// A record of several lines never matches, as its further lines stay in rest.
bool IsBannerLine(const QByteArray& bytes)
{
    // stamp, the separator blank, then the banner text: a blank, 88 "=".
    static const QByteArray banner = "  " + QByteArray(88, '=');
    QByteArray rest = bytes.mid(kStampLength);
    if (rest.endsWith("\r\n"))
        rest.chop(2);
    else if (rest.endsWith('\n'))
        rest.chop(1);
    return rest == banner;
}

} // namespace

QByteArray WithoutLineEnd(const QByteArray& bytes)
{
    if (bytes.endsWith("\r\n"))
        return bytes.left(bytes.size() - 2);
    if (bytes.endsWith('\n'))
        return bytes.left(bytes.size() - 1);
    return bytes;
}

QByteArray RecordText(const Record& r)
{
    const QByteArray line = WithoutLineEnd(r.bytes);
    if (r.continued)
        return line;
    if (r.kind == RecordKind::Plain)
        return line.mid(kStampLength + 3); // the blank and the two-blank prefix
    const int colon = line.indexOf("：", kStampLength); // the prefix ends in U+FF1A
    return colon < 0 ? line.mid(kStampLength + 1) : line.mid(colon + int(qstrlen("：")));
}

// Checks the shape only, digit by digit, so month 99 passes. With fewer than 23 bytes it tests
// those there are: "2024-0" passes, and so do zero bytes.
bool IsStampPrefix(const char* p, int n)
{
    if (n > kStampLength)
        n = kStampLength;
    for (int i = 0; i < n; ++i) {
        const char shape = kStampShape[i];
        if (shape == '0' ? (p[i] < '0' || p[i] > '9') : p[i] != shape)
            return false;
    }
    return true;
}

void RecordStream::FindStarts(bool bAtRest)
{
    const int size = m_buffer.size();
    int pos = m_nScanned;
    for (int nl = m_buffer.indexOf('\n', pos); nl >= 0; nl = m_buffer.indexOf('\n', pos)) {
        const int next = nl + 1;
        if (!bAtRest && size - next < kStampLength) {
            pos = nl; // too few bytes yet to tell whether a stamp follows
            break;
        }
        if (StartsWithStamp(m_buffer.constData() + next, size - next))
            m_starts << next;
        pos = next;
    }
    // After an early stop pos is on the undecided line feed, which is looked at again once more
    // bytes are there; otherwise the search goes on behind the present bytes.
    m_nScanned = m_buffer.indexOf('\n', pos) < 0 ? size : pos;
}

void RecordStream::Take(QList<Record>& out, bool bAtRest)
{
    if (m_buffer.isEmpty())
        return;
    // Only what was appended since the last time is searched.
    FindStarts(bAtRest);
    const int size = m_buffer.size();
    int whole = size; // bytes that go out now
    // A buffer ending in CR LF goes out whole. Otherwise the last record may still grow, so only
    // what lies before its start goes out, and nothing when no start was found.
    if (!bAtRest && !m_buffer.endsWith("\r\n"))
        whole = m_starts.isEmpty() ? 0 : m_starts.last();
    int begin = 0;
    for (int start : qAsConst(m_starts)) {
        if (start > whole)
            break;
        Emit(out, begin, start);
        begin = start;
    }
    if (whole == size && begin < size)
        Emit(out, begin, size);
    m_starts.clear();
    if (whole > 0)
        m_bCutOpen = false;
    m_buffer.remove(0, whole);
    // When everything goes out, the scan position may lie before the removed end, hence the floor
    // of 0.
    m_nScanned = qMax(0, m_nScanned - whole);
    if (m_buffer.size() >= kMaxRecordBytes) {
        // One record beyond the bound: out with what there is of it.
        const bool bEndsLine = m_buffer.endsWith('\n');
        // Emit adds nothing before the first stamp, and then out.last() would be another record or
        // none.
        if (Emit(out, 0, m_buffer.size()))
            out.last().cut = true;
        m_buffer.clear();
        m_nScanned = 0;
        // After a cut within a line the next bytes are no line start, so Emit must not take a
        // stamp there for a new record.
        m_bCutOpen = !bEndsLine;
    }
}

// Clearing the last stamp keeps leading lines of the reread file from being joined to a record of
// the old content. The source stays.
void RecordStream::Restart()
{
    m_buffer.clear();
    m_nScanned = 0;
    m_starts.clear();
    m_bCutOpen = false;
    m_lastStamp.clear();
}

bool RecordStream::Emit(QList<Record>& out, int begin, int end)
{
    Record r;
    r.bytes = m_buffer.mid(begin, end - begin);
    r.source = m_source;
    const bool bLineStart = begin > 0 || !m_bCutOpen;
    if (bLineStart && StartsWithStamp(r.bytes.constData(), r.bytes.size())) {
        r.stamp = r.bytes.left(kStampLength);
        r.kind = KindOfLine(r.bytes);
        r.banner = IsBannerLine(r.bytes);
        m_lastStamp = r.stamp;
        m_lastKind = r.kind;
    } else if (!m_lastStamp.isEmpty()) {
        r.stamp = m_lastStamp;
        r.kind = m_lastKind;
        r.continued = true;
    } else {
        return false; // lines before a file's first record belong to no record
    }
    out << r;
    return true;
}

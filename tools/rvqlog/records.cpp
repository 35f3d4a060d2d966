#include "records.h"

namespace {

const char kStampShape[] = "0000-00-00 00:00:00:000";
const int kStampLength = 23;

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

void RecordStream::Take(QList<Record>& out, bool bAtRest)
{
    const int size = m_buffer.size();
    if (size == 0)
        return;
    // Find where each record starts: at 0 and at every line that begins
    // with a stamp.
    QList<int> starts;
    starts << 0;
    for (int pos = m_buffer.indexOf('\n'); pos >= 0 && pos + 1 < size;
         pos = m_buffer.indexOf('\n', pos + 1)) {
        if (StartsWithStamp(m_buffer.constData() + pos + 1, size - pos - 1))
            starts << pos + 1;
    }
    int whole = size; // bytes that go out now
    if (!bAtRest && !m_buffer.endsWith("\r\n"))
        whole = starts.last();
    for (int i = 0; i < starts.size() && starts[i] < whole; ++i)
        Emit(out, starts[i], i + 1 < starts.size() ? starts[i + 1] : whole);
    m_buffer.remove(0, whole);
}

void RecordStream::Emit(QList<Record>& out, int begin, int end)
{
    Record r;
    r.bytes = m_buffer.mid(begin, end - begin);
    r.source = m_source;
    if (StartsWithStamp(r.bytes.constData(), r.bytes.size())) {
        r.stamp = r.bytes.left(kStampLength);
        r.kind = KindOfLine(r.bytes);
        r.banner = IsBannerLine(r.bytes);
        m_lastStamp = r.stamp;
        m_lastKind = r.kind;
    } else if (!m_lastStamp.isEmpty()) {
        r.stamp = m_lastStamp;
        r.kind = m_lastKind;
    } else {
        return; // lines before a file's first record belong to no record
    }
    out << r;
}

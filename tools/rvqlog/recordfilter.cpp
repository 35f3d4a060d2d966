#include "recordfilter.h"

#include <QStringList>

namespace {

unsigned BitOf(RecordKind kind)
{
    return 1u << unsigned(kind);
}

} // namespace

bool RecordFilter::AddTypes(const QString& strList)
{
    const QStringList words = strList.split(QLatin1Char(','));
    for (const QString& word : words) {
        int type = 0;
        if (!ParseRecordType(word, type))
            return false;
        m_kinds |= BitOf(KindOfType(type));
    }
    return true;
}

bool RecordFilter::Accepts(const Record& r) const
{
    if (m_kinds != 0 && (m_kinds & BitOf(r.kind)) == 0)
        return false;
    // A stamp compares with a leading part of one as text: "2024-03-05 09"
    // is below every stamp of that hour, and an until of that length takes
    // the whole hour.
    if (!m_since.isEmpty() && r.stamp < m_since)
        return false;
    if (!m_until.isEmpty() && r.stamp.left(m_until.size()) > m_until)
        return false;
    return true;
}

bool RecordFilter::MayAcceptDate(const QString& strDate) const
{
    const QByteArray date = strDate.toLatin1();
    if (!m_since.isEmpty() && date < m_since.left(10))
        return false;
    if (!m_until.isEmpty() && date > m_until.left(10))
        return false;
    return true;
}

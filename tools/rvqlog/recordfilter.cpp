/*
 * Decides which records pass by three tests: a bit mask of kinds, a time span and a regular
 * expression, where an unset test lets everything through. AddTypes fills the mask, leaving words
 * with ".." to AddRange, and repeated calls add up. Accepts applies all three to a record;
 * MayAcceptDate looks at the span alone, so true is no promise that the day has a match.
 */
#include "recordfilter.h"

#include <QStringList>

namespace {

unsigned BitOf(RecordKind kind)
{
    return 1u << unsigned(kind);
}

} // namespace

// When a word is refused, the kinds of the words before it stay in the mask.
bool RecordFilter::AddTypes(const QString& strList)
{
    const QStringList words = strList.split(QLatin1Char(','));
    for (const QString& word : words) {
        int type = 0;
        if (word.contains(QLatin1String(".."))) {
            if (!AddRange(word))
                return false;
        } else if (ParseRecordType(word, type)) {
            m_kinds |= BitOf(KindOfType(type));
        } else {
            return false;
        }
    }
    return true;
}

bool RecordFilter::AddRange(const QString& strRange)
{
    const int dots = strRange.indexOf(QLatin1String(".."));
    const QString from = strRange.left(dots);
    const QString to = strRange.mid(dots + 2);
    // A side left empty keeps its default here; ".." alone is refused.
    int low = kFirstType;
    int high = kLastType;
    if ((from.isEmpty() && to.isEmpty()) || (!from.isEmpty() && !ParseTypeWord(from, low))
        || (!to.isEmpty() && !ParseTypeWord(to, high)) || low > high)
        return false;
    for (int type = low; type <= high; ++type)
        m_kinds |= BitOf(KindOfType(type));
    return true;
}

bool RecordFilter::SetGrep(const QString& strPattern)
{
    // An upper-case letter in an escape counts too: "\D+ms" is matched with case.
    const bool bSmartCase = strPattern == strPattern.toLower();
    m_grep = QRegularExpression(strPattern, bSmartCase ? QRegularExpression::CaseInsensitiveOption
                                                       : QRegularExpression::NoPatternOption);
    m_bGrep = m_grep.isValid();
    return m_bGrep;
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
    // Until "2024-03-05" meets "2024-03-05 17:20:00:000" cut to ten characters: equal, so
    // accepted. Uncut, the longer stamp would compare as greater.
    if (!m_until.isEmpty() && r.stamp.left(m_until.size()) > m_until)
        return false;
    return !m_bGrep || m_grep.match(QString::fromUtf8(RecordText(r))).hasMatch();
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

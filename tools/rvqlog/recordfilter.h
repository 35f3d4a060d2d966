// Which records "show" prints: by kind and by time.
#ifndef RVQLOG_TOOL_RECORDFILTER_H
#define RVQLOG_TOOL_RECORDFILTER_H

#include "records.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

class RecordFilter {
public:
    // Adds the kinds of a comma-separated list of types and ranges of
    // types by their values, in the order of enLogType ("error,operation",
    // "0", "error..common" = 2 to 6, "..error" = 0 to 2, "key.." = 5, 6).
    // False when a word is no type.
    bool AddTypes(const QString& strList);
    // Only records whose text matches the regular expression; without an
    // upper-case letter in it, case is ignored. False when it is not one.
    bool SetGrep(const QString& strPattern);
    // A leading part of "yyyy-MM-dd hh:mm:ss:zzz" that ends after a whole
    // field (ParseTimeArgument gives one).
    void SetSince(const QByteArray& stamp) { m_since = stamp; }
    void SetUntil(const QByteArray& stamp) { m_until = stamp; }

    // Both ends are inclusive: "--until 2024-03-05" takes the whole day.
    bool Accepts(const Record& r) const;
    // False when no record of the day "yyyy-MM-dd" can be accepted.
    bool MayAcceptDate(const QString& strDate) const;

private:
    bool AddRange(const QString& strRange);

    unsigned m_kinds = 0; // bit per RecordKind; 0 takes every kind
    QRegularExpression m_grep;
    bool m_bGrep = false;
    QByteArray m_since;
    QByteArray m_until;
};

#endif // RVQLOG_TOOL_RECORDFILTER_H

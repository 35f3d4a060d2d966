// Which records "show" prints: by kind and by time.
#ifndef RVQLOG_TOOL_RECORDFILTER_H
#define RVQLOG_TOOL_RECORDFILTER_H

#include "records.h"

#include <QByteArray>
#include <QString>

class RecordFilter {
public:
    // Adds the kinds of a comma-separated list of types ("error,operation",
    // "0", ...). False when a word is no type.
    bool AddTypes(const QString& strList);
    // A leading part of "yyyy-MM-dd hh:mm:ss:zzz" that ends after a whole
    // field (ParseTimeArgument gives one).
    void SetSince(const QByteArray& stamp) { m_since = stamp; }
    void SetUntil(const QByteArray& stamp) { m_until = stamp; }

    // Both ends are inclusive: "--until 2024-03-05" takes the whole day.
    bool Accepts(const Record& r) const;
    // False when no record of the day "yyyy-MM-dd" can be accepted.
    bool MayAcceptDate(const QString& strDate) const;

private:
    unsigned m_kinds = 0; // bit per RecordKind; 0 takes every kind
    QByteArray m_since;
    QByteArray m_until;
};

#endif // RVQLOG_TOOL_RECORDFILTER_H

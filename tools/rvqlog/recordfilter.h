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
    // TIME is a leading part of "yyyy-MM-dd hh:mm:ss:zzz": a date, or a date
    // and time to the hour, minute, second or millisecond ("T" may stand for
    // the blank and "." before the milliseconds). False when malformed.
    bool SetSince(const QString& strTime) { return ParseTime(strTime, m_since); }
    bool SetUntil(const QString& strTime) { return ParseTime(strTime, m_until); }

    // Both ends are inclusive: "--until 2024-03-05" takes the whole day.
    bool Accepts(const Record& r) const;
    // False when no record of the day "yyyy-MM-dd" can be accepted.
    bool MayAcceptDate(const QString& strDate) const;

private:
    static bool ParseTime(const QString& strTime, QByteArray& out);

    unsigned m_kinds = 0; // bit per RecordKind; 0 takes every kind
    QByteArray m_since;
    QByteArray m_until;
};

#endif // RVQLOG_TOOL_RECORDFILTER_H

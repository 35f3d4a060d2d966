// The TIME of "show --since/--until": a point in the time stamps' own form,
// or a time relative to now.
#ifndef RVQLOG_TOOL_TIMEARG_H
#define RVQLOG_TOOL_TIMEARG_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Turns TIME into a leading part of a time stamp "yyyy-MM-dd hh:mm:ss:zzz",
// which compares with stamps as text:
//   "2024-03-05"                 -> "2024-03-05" (the whole day)
//   "2024-03-05 09", "... 09:05", "... 09:05:03", "... 09:05:03:007"
//                                   ("T" for the blank and "." before the
//                                   milliseconds are taken too)
//   "today", "yesterday", "tomorrow" -> that date, from now
//   "09:05", "09:05:03"          -> that time of today
//   "@1709629503", "@1709629503.007" -> that time since the epoch
//   "now"                        -> now, to the millisecond
//   "1 hour ago", "-1h", "-30min", "2 days ago", "-45s", "-1w"
//                                -> now less that much, to the millisecond
// False when TIME is none of these, or names no real date or time of day
// ("2024-13-45", "2024-03-05 25:61").
// The stamps come out in the time zone of now (local, or UTC for --utc).
bool ParseTimeArgument(const QString& strTime, const QDateTime& now, QByteArray& stamp);

// The first and the last whole stamp of the span a leading part of one
// stands for: "2024-03-05 09" -> "2024-03-05 09:00:00:000", "2024-03-05 09:59:59:999".
QByteArray SpanStart(const QByteArray& stamp);
QByteArray SpanEnd(const QByteArray& stamp);

// A whole stamp of UTC as the local time's stamp.
QByteArray UtcToLocal(const QByteArray& stamp);

#endif // RVQLOG_TOOL_TIMEARG_H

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
//   "today", "yesterday"         -> that date, from now
//   "now"                        -> now, to the millisecond
//   "1 hour ago", "-1h", "-30min", "2 days ago", "-45s", "-1w"
//                                -> now less that much, to the millisecond
// False when TIME is none of these, or names no real date or time of day
// ("2024-13-45", "2024-03-05 25:61").
bool ParseTimeArgument(const QString& strTime, const QDateTime& now, QByteArray& stamp);

#endif // RVQLOG_TOOL_TIMEARG_H

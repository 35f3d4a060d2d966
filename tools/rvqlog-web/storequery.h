// The page's SQL: each question as one statement over the store's view
// rvqlog_entry (every record once) with its values as bound parameters,
// never spliced into the text.
#ifndef RVQLOG_WEB_STOREQUERY_H
#define RVQLOG_WEB_STOREQUERY_H

#include "webrequest.h"

#include <QByteArray>
#include <QList>

struct StoreQuery {
    QByteArray sql;
    QList<QByteArray> params;  // $1, $2, ... in text form
};

// The width of the chart's bars for a range: the smallest of 1 minute,
// 5, 15, 30 minutes, 1, 3, 6, 12 hours, 1 day, 1 week that draws at most
// 120 of them ([now - 1 hour, now) -> 1 minute, 1 day -> 15 minutes).
qint64 ChartBucketMs(qint64 fromMs, qint64 toMs);

// A table of records counted per span of time (from 00:00 UTC), machine,
// log and type, kept by contrib/postgresql/web.sql: rvqlog_web_hour and
// rvqlog_web_quarter (15 minutes).
struct CountTable {
    const char* table;
    qint64 spanMs;
    const char* interval;  // the span as SQL reads an interval: "1 hour"
};
// The coarsest count table whose spans are whole bars of BAR_MS (0: no
// bars, the machine table) and that holds a whole span of [from, to);
// the chart and the machine table then add up its counts and count
// records only in the part-spans at the range's ends. Null when the
// records must be counted: a text search, or a range or bars too short.
const CountTable* ChooseCounts(const Selection& selection, qint64 fromMs, qint64 toMs, qint64 barMs);

// t (ms since 1970, start of the bar), type, n; by t then type. The
// range is [from, to), whatever SELECTION says.
StoreQuery ChartQuery(const Selection& selection, qint64 fromMs, qint64 toMs, qint64 bucketMs);
// host, errors, records, last error (ms); most errors first.
StoreQuery MachinesQuery(const Selection& selection, qint64 fromMs, qint64 toMs);
// Newest first, limit + 1 rows (the one past the page says there is a
// next page); the columns of RecordColumns().
StoreQuery RecordsQuery(const RecordsRequest& request);
// The record at the offset and up to around records on each side in its
// file, in the file's order; the columns of RecordColumns().
StoreQuery ContextQuery(const ContextRequest& request);
// The file's machine and its path below the log root.
StoreQuery FileQuery(qint64 fileId);
// host, log: every log of every machine, to fill the filters.
StoreQuery LogsQuery();

// The columns of a record row, in order.
enum RecordColumn {
    kColStampUs, kColFileId, kColOffset, kColHost, kColLog, kColChannel, kColType,
    kColLocalStamp, kColText, kColCut
};

// {"alpha","b\"c"}: a text[] literal for a bound parameter.
QByteArray ArrayLiteral(const QStringList& values);
// 50%_off -> %50\%\_off%: a pattern for ILIKE that matches TEXT literally
// anywhere.
QByteArray ContainsPattern(const QString& text);

#endif // RVQLOG_WEB_STOREQUERY_H

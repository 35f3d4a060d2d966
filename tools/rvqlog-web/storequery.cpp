/*
 * Turns requests into SQL text with numbered placeholders and a matching list of values. The chart
 * and the machine table are answered in one of two ways: ChooseCounts() picks a table of ready
 * counts and Split() leaves the ragged ends of the range to the records, or, when no table fits,
 * the records answer it all. Record pages and context read rvqlog_entry directly and share one
 * list of columns.
 */
#include "storequery.h"

#include <iterator>

namespace {

// Texts longer than this are sent cut (with their full length): a record
// may hold 16 MiB, a page of them must not.
constexpr int kShownTextChars = 4000;

// The order has to match RecordColumn. The stamp goes out in microseconds because RecordsQuery()
// compares at that precision to find the next page. The last column is NULL for an uncut text:
// 4000 characters give NULL, 4001 give 4001.
const char kRecordSelect[] =
    "(extract(epoch FROM logged_at) * 1000000)::bigint, file_id, file_offset, host, name, channel, type, "
    "to_char(local_time, 'YYYY-MM-DD HH24:MI:SS:MS'), left(text, 4000), "
    "CASE WHEN length(text) > 4000 THEN length(text) END";
static_assert(kShownTextChars == 4000, "the SQL above spells the limit out");

QByteArray Ms(qint64 ms)
{
    return QByteArray::number(ms);
}

// Adds the conditions of SELECTION to QUERY's WHERE clause.
class Conditions
{
public:
    explicit Conditions(StoreQuery& query) : m_query(query) {}

    // Appends first and counts then, so the first value is $1.
    QByteArray Param(const QByteArray& value)
    {
        m_query.params.append(value);
        return '$' + QByteArray::number(m_query.params.size());
    }

    void Add(const QByteArray& condition) { m_clause += (m_clause.isEmpty() ? " WHERE " : " AND ") + condition; }

    // An unset bound or an empty list adds no condition, so it lets every record through rather
    // than none.
    void AddSelection(const Selection& selection)
    {
        if (selection.fromMs)
            Add("logged_at >= " + Instant(*selection.fromMs));
        if (selection.toMs)
            Add("logged_at < " + Instant(*selection.toMs));
        if (!selection.hosts.isEmpty())
            Add("host = ANY(" + Param(ArrayLiteral(selection.hosts)) + "::text[])");
        if (!selection.logs.isEmpty())
            Add("name = ANY(" + Param(ArrayLiteral(selection.logs)) + "::text[])");
        if (!selection.types.isEmpty())
            Add("type = ANY(" + Param(ArrayLiteral(selection.types)) + "::text[])");
        if (!selection.text.isEmpty())
            Add("text ILIKE " + Param(ContainsPattern(selection.text)));
    }

    QByteArray Instant(qint64 ms) { return "'epoch'::timestamptz + " + Param(Ms(ms)) + "::bigint * interval '1 ms'"; }

    QByteArray Clause() const { return m_clause; }

private:
    StoreQuery& m_query;
    QByteArray m_clause;
};

} // namespace

qint64 ChartBucketMs(qint64 fromMs, qint64 toMs)
{
    constexpr qint64 kMinute = 60 * 1000;
    constexpr qint64 kHour = 60 * kMinute;
    static const qint64 widths[] = {kMinute, 5 * kMinute, 15 * kMinute, 30 * kMinute, kHour,
                                    3 * kHour, 6 * kHour, 12 * kHour, 24 * kHour, 7 * 24 * kHour};
    constexpr qint64 kMaxBars = 120;
    for (qint64 width : widths) {
        // Rounds the number of bars up. For 7 days, 30 minutes would give 336 bars and 1 hour 168,
        // so 3 hours with 56 is the first that fits; the widths must stay in ascending order.
        if ((toMs - fromMs + width - 1) / width <= kMaxBars)
            return width;
    }
    // Reached by ranges over 840 days (120 weeks), which get more than 120 bars.
    return widths[std::size(widths) - 1];
}

namespace {

// Coarsest first, since ChooseCounts() takes the first that fits. The number and the interval text
// have to name the same span: one rounds in C++, the other bounds a span in SQL.
const CountTable kCountTables[] = {
    {"rvqlog_web_hour", 60 * 60 * 1000, "1 hour"},
    {"rvqlog_web_quarter", 15 * 60 * 1000, "15 minutes"},
};

// The part of [from, to) that a count table answers: its whole spans
// only; the rest at either end is counted from the records.
struct WholeSpans {
    qint64 firstMs;  // the first whole span's start, at or after from
    qint64 endMs;    // the end of the last whole span before to
    bool Empty() const { return firstMs >= endMs; }
};

WholeSpans WholeSpansOf(const CountTable& counts, qint64 fromMs, qint64 toMs)
{
    // With hours, 10:20 to 13:40 gives 11:00 to 13:00, while 10:20 to 10:50 gives 11:00 to 10:00,
    // which Empty() detects. The division cuts toward zero, so the rounding holds for times from
    // 1970 on.
    return {(fromMs + counts.spanMs - 1) / counts.spanMs * counts.spanMs, toMs / counts.spanMs * counts.spanMs};
}

// The records' conditions but time and text, for the counts and the
// records alike (both have host, name and type); " AND ..." or empty.
QByteArray Filters(Conditions& where, const Selection& selection)
{
    // The text begins with AND, so it has to follow a condition; its placeholders are bound once
    // and shared by every part of the statement it is pasted into.
    QByteArray filters;
    if (!selection.hosts.isEmpty())
        filters += " AND host = ANY(" + where.Param(ArrayLiteral(selection.hosts)) + "::text[])";
    if (!selection.logs.isEmpty())
        filters += " AND name = ANY(" + where.Param(ArrayLiteral(selection.logs)) + "::text[])";
    if (!selection.types.isEmpty())
        filters += " AND type = ANY(" + where.Param(ArrayLiteral(selection.types)) + "::text[])";
    return filters;
}

// The selection with the range [from, to) set.
Selection Bounded(const Selection& selection, qint64 fromMs, qint64 toMs)
{
    Selection bounded = selection;
    bounded.fromMs = fromMs;
    bounded.toMs = toMs;
    return bounded;
}

// The ranges of [from, to) that the counts leave to the records, as the
// two parts of SELECT ... UNION ALL SELECT ...: each a plain range, which
// an index answers (an OR of the two would not be).
struct CountedRange {
    QByteArray first, end;      // the whole spans
    QByteArray headWhere, tailWhere;
};

// The three ranges meet without overlap: for 10:20 to 13:40 by hours, records up to 11:00, counts
// up to 13:00, records again up to 13:40. SPANS must not be empty: 10:20 to 10:50 would read
// records from 10:20 to 11:00 and again from 10:00 to 10:50.
CountedRange Split(Conditions& where, const WholeSpans& spans, qint64 fromMs, qint64 toMs,
                   const QByteArray& filters)
{
    const QByteArray from = where.Instant(fromMs), first = where.Instant(spans.firstMs);
    const QByteArray end = where.Instant(spans.endMs), to = where.Instant(toMs);
    return {first, end, " WHERE logged_at >= " + from + " AND logged_at < " + first + filters,
            " WHERE logged_at >= " + end + " AND logged_at < " + to + filters};
}

} // namespace

const CountTable* ChooseCounts(const Selection& selection, qint64 fromMs, qint64 toMs, qint64 barMs)
{
    if (!selection.text.isEmpty())
        return nullptr;
    for (const CountTable& counts : kCountTables) {
        // Bars of 5 minutes fit neither table, 30 minutes only the quarters, 3 hours the hours
        // first. A BAR_MS of 0 leaves no remainder, so the range alone decides: 12:05 to 12:55
        // holds no whole hour but the quarters from 12:15 to 12:45.
        if (barMs % counts.spanMs == 0 && !WholeSpansOf(counts, fromMs, toMs).Empty())
            return &counts;
    }
    return nullptr;
}

StoreQuery ChartQuery(const Selection& selection, qint64 fromMs, qint64 toMs, qint64 bucketMs)
{
    StoreQuery query;
    Conditions where(query);
    // Bars begin at whole multiples of their width since 1970 (UTC), so a
    // count's span lies in one bar when the bars are whole spans.
    const QByteArray width = where.Param(Ms(bucketMs)) + "::bigint * interval '1 ms'";
    const auto bar = [&](const char* column) {
        return "(extract(epoch FROM date_bin(" + width + ", " + column + ", 'epoch'::timestamptz)) * 1000)::bigint";
    };
    const CountTable* counts = ChooseCounts(selection, fromMs, toMs, bucketMs);
    if (!counts) {
        where.AddSelection(Bounded(selection, fromMs, toMs));
        query.sql = "SELECT " + bar("logged_at") + " AS t, type, count(*) FROM rvqlog_entry" + where.Clause()
                    + " GROUP BY 1, 2 ORDER BY 1, 2";
        return query;
    }
    const QByteArray filters = Filters(where, selection);
    const CountedRange range = Split(where, WholeSpansOf(*counts, fromMs, toMs), fromMs, toMs, filters);
    // A record joins as a row with n = 1, so the outer sum adds it to the ready counts of its bar.
    // UNION ALL is needed: UNION would fold the records of one bar and type into a single row.
    const QByteArray records = " UNION ALL SELECT " + bar("logged_at") + ", type, 1 FROM rvqlog_entry";
    query.sql = "SELECT t, type, sum(n)::bigint FROM (SELECT " + bar("span_start") + " AS t, type, n FROM "
                + counts->table + " WHERE span_start >= " + range.first + " AND span_start < " + range.end
                + filters + records + range.headWhere + records + range.tailWhere
                + ") counted GROUP BY 1, 2 ORDER BY 1, 2";
    return query;
}

StoreQuery MachinesQuery(const Selection& selection, qint64 fromMs, qint64 toMs)
{
    StoreQuery query;
    Conditions where(query);
    const char* recordCounts = "SELECT host, count(*) FILTER (WHERE type = 'error') AS errors, count(*) AS n, "
                               "max(logged_at) FILTER (WHERE type = 'error') AS last_error FROM rvqlog_entry";
    const CountTable* counts = ChooseCounts(selection, fromMs, toMs, 0);
    if (!counts) {
        where.AddSelection(Bounded(selection, fromMs, toMs));
        query.sql = QByteArray("SELECT host, errors, n, (extract(epoch FROM last_error) * 1000)::bigint FROM (")
                    + recordCounts + where.Clause() + " GROUP BY host) counted ORDER BY 2 DESC, 3 DESC, host";
        return query;
    }
    const QByteArray filters = Filters(where, selection);
    // A machine may come from the spans, the head and the tail, up to three rows that the outer
    // query adds up. Without errors in its spans, sum() gives NULL there; coalesce() makes a NULL
    // total 0, as NULL would sort ahead of all numbers in descending order.
    const CountedRange range = Split(where, WholeSpansOf(*counts, fromMs, toMs), fromMs, toMs, filters);
    // The counts tell the span of a machine's last error; its time to the
    // millisecond is read from that span's records.
    query.sql = "WITH spans AS (SELECT host, sum(n) FILTER (WHERE type = 'error') AS errors, sum(n) AS n, "
                "max(span_start) FILTER (WHERE type = 'error') AS last_span FROM " + QByteArray(counts->table)
                + " WHERE span_start >= " + range.first + " AND span_start < " + range.end + filters + " GROUP BY host) "
                "SELECT host, coalesce(sum(errors), 0)::bigint AS errors, sum(n)::bigint AS n, "
                "(extract(epoch FROM max(last_error)) * 1000)::bigint FROM ("
                "SELECT s.host, s.errors, s.n, (SELECT max(e.logged_at) FROM rvqlog_entry e WHERE e.host = s.host "
                "AND e.type = 'error' AND e.logged_at >= s.last_span AND e.logged_at < s.last_span + interval '"
                + counts->interval + "'" + filters + ") AS last_error FROM spans s "
                "UNION ALL " + recordCounts + range.headWhere + " GROUP BY host "
                "UNION ALL " + recordCounts + range.tailWhere + " GROUP BY host) counted "
                "GROUP BY host ORDER BY 2 DESC, 3 DESC, host";
    return query;
}

StoreQuery RecordsQuery(const RecordsRequest& request)
{
    StoreQuery query;
    Conditions where(query);
    where.AddSelection(request.selection);
    // The row comparison follows the sort order below, column by column, so records with the same
    // stamp are told apart by file and offset. After (T, 7, 500) come (T, 7, 300) and (T, 6, 900),
    // but not (T, 7, 500) again.
    if (request.before) {
        // One statement each: the parameters are numbered in this order.
        const QByteArray stamp = where.Param(Ms(request.before->stampUs));
        const QByteArray file = where.Param(Ms(request.before->fileId));
        const QByteArray offset = where.Param(Ms(request.before->offset));
        where.Add("(logged_at, file_id, file_offset) < ('epoch'::timestamptz + " + stamp
                  + "::bigint * interval '1 microsecond', " + file + "::bigint, " + offset + "::bigint)");
    }
    query.sql = QByteArray("SELECT ") + kRecordSelect + " FROM rvqlog_entry" + where.Clause()
                + " ORDER BY logged_at DESC, file_id DESC, file_offset DESC LIMIT "
                + where.Param(QByteArray::number(request.limit + 1)) + "::int";
    return query;
}

StoreQuery ContextQuery(const ContextRequest& request)
{
    StoreQuery query;
    query.params = {QByteArray::number(request.fileId), QByteArray::number(request.offset),
                    QByteArray::number(request.around)};
    const QByteArray columns(kRecordSelect);
    // Takes the nearest earlier records by reading backwards, then puts them in file order by
    // column 3, the offset. With records at 10, 20, 30, 40 and 50, offset 30 and around 2, the
    // first half gives 10 and 20, the second 30, 40 and 50.
    query.sql = "(SELECT * FROM (SELECT " + columns + " FROM rvqlog_entry WHERE file_id = $1::bigint "
                "AND file_offset < $2::bigint ORDER BY file_offset DESC LIMIT $3::int) earlier ORDER BY 3) "
                "UNION ALL (SELECT " + columns + " FROM rvqlog_entry WHERE file_id = $1::bigint "
                "AND file_offset >= $2::bigint ORDER BY file_offset LIMIT $3::int + 1)";
    return query;
}

StoreQuery FileQuery(qint64 fileId)
{
    return {"SELECT host, path FROM rvqlog_file WHERE id = $1::bigint", {QByteArray::number(fileId)}};
}

StoreQuery LogsQuery()
{
    return {"SELECT DISTINCT host, name FROM rvqlog_file WHERE channel IN ('main', 'debug') ORDER BY 1, 2", {}};
}

QByteArray ArrayLiteral(const QStringList& values)
{
    QByteArray literal = "{";
    for (const QString& value : values) {
        if (literal.size() > 1)
            literal += ',';
        literal += '"';
        // Inside the quotes only the quote and the backslash are special, so commas, braces and
        // empty values need no escape. Bytes of longer UTF-8 characters never equal an ASCII one.
        for (char c : value.toUtf8()) {
            if (c == '"' || c == '\\')
                literal += '\\';
            literal += c;
        }
        literal += '"';
    }
    return literal + '}';
}

QByteArray ContainsPattern(const QString& text)
{
    QByteArray pattern = "%";
    for (char c : text.toUtf8()) {
        // Backslash is the default escape of ILIKE, so it has to be escaped itself.
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

/*
 * Turns a path, its arguments and the current time into a JSON reply. Answer picks the handler by
 * path, and the arguments are parsed before the store is asked, so a wrong one ends in a 400
 * without a query. The handlers run their queries through Ask, which turns a failure into a 503,
 * and then map the rows to JSON. Columns are read by position, so the select lists of the queries
 * and the indexes used here must change together.
 */
#include "fleetapi.h"

#include "store.h"
#include "storequery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// The type marks as the library writes them after the time stamp.
QString TypeMark(const QByteArray& type)
{
    if (type == "debug")
        return QStringLiteral(" ~调试：");
    if (type == "error")
        return QStringLiteral(" ×错误：");
    if (type == "operation")
        return QStringLiteral(" √操作：");
    if (type == "key")
        return QStringLiteral(" *按键：");
    if (type == "common")
        return QStringLiteral(" +普通：");
    // A plain record, or a type without a mark, gets two blanks; with the one RecordObject puts
    // before the mark, the text starts three blanks after the time stamp.
    return QStringLiteral("  ");
}

QJsonValue Number(const QByteArray& field)
{
    // A null field becomes JSON null, so a missing value stays apart from 0. The double is exact
    // up to 2^53 = 9007199254740992; larger values would be rounded.
    return field.isNull() ? QJsonValue() : QJsonValue(double(field.toLongLong()));
}

QString Text(const QByteArray& field)
{
    return QString::fromUtf8(field);
}

QJsonObject RecordObject(const StoreRow& row)
{
    const RecordKey key{row[kColStampUs].toLongLong(), row[kColFileId].toLongLong(), row[kColOffset].toLongLong()};
    QJsonObject record{
        {QStringLiteral("key"), QString::fromLatin1(key.ToText())},
        {QStringLiteral("file"), Number(row[kColFileId])},
        {QStringLiteral("offset"), Number(row[kColOffset])},
        {QStringLiteral("host"), Text(row[kColHost])},
        {QStringLiteral("log"), Text(row[kColLog])},
        {QStringLiteral("channel"), Text(row[kColChannel])},
        {QStringLiteral("type"), Text(row[kColType])},
        // The line as the file shows it: time stamp, blank, type mark, text.
        {QStringLiteral("line"), Text(row[kColLocalStamp]) + QLatin1Char(' ') + TypeMark(row[kColType])
                                     + Text(row[kColText])},
    };
    // The member is left out when the column is null, so a client can take its presence as the
    // sign of a cut record.
    if (!row[kColCut].isNull())
        record.insert(QStringLiteral("length"), Number(row[kColCut]));
    return record;
}

// Reads the request with PARSE and answers it with ANSWER, or with 400
// and what is wrong with it.
template <typename Request, typename Answer>
HttpReply Parsed(const QueryArgs& args, QString (*parse)(const QueryArgs&, Request&), Answer answer)
{
    // The parser fills this object and returns an empty text on success; after an error the object
    // is dropped and ANSWER is not called.
    Request request;
    const QString wrong = parse(args, request);
    return wrong.isEmpty() ? answer(request) : HttpReply::Error(400, wrong);
}

QByteArray Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

HttpReply FleetApi::Answer(const QByteArray& path, const QueryArgs& args, qint64 nowMs)
{
    if (path == "logs")
        return Logs(args);
    if (path == "chart")
        return Parsed<Selection>(args, ParseSelection, [&](const Selection& s) { return Chart(s, nowMs); });
    if (path == "machines")
        return Parsed<Selection>(args, ParseSelection, [&](const Selection& s) { return Machines(s, nowMs); });
    if (path == "records")
        return Parsed<RecordsRequest>(args, ParseRecordsRequest, [&](const RecordsRequest& r) { return Records(r); });
    if (path == "context")
        return Parsed<ContextRequest>(args, ParseContextRequest, [&](const ContextRequest& r) { return Context(r); });
    // The path is cut to 80 bytes before it is echoed, so an overlong one does not swell the
    // reply.
    return HttpReply::Error(404, QStringLiteral("no such question: /api/%1").arg(QString::fromUtf8(path.left(80))));
}

// An empty result means success, with the answer in ROWS; a reply means failure, and the caller
// returns it as it is. The store's own error text goes to stderr, while the client gets a general
// sentence.
std::optional<HttpReply> FleetApi::Ask(const StoreQuery& query, std::vector<StoreRow>& rows)
{
    QString error;
    if (m_store.Run(query, rows, error))
        return std::nullopt;
    std::fprintf(stderr, "rvqlog-web: query failed: %s\n", qPrintable(error));
    return HttpReply::Error(503, QStringLiteral("the store did not answer; see the server's log"));
}

HttpReply FleetApi::Logs(const QueryArgs& args)
{
    const QString wrong = ParseNoArguments(args);
    if (!wrong.isEmpty())
        return HttpReply::Error(400, wrong);
    std::vector<StoreRow> rows;
    if (std::optional<HttpReply> failure = Ask(LogsQuery(), rows))
        return *failure;
    QJsonArray logs;
    for (const StoreRow& row : rows)
        logs.append(QJsonObject{{QStringLiteral("host"), Text(row[0])}, {QStringLiteral("log"), Text(row[1])}});
    QJsonArray types;
    for (const QString& type : RecordTypeNames())
        types.append(type);
    return HttpReply::Json(200, Compact({{QStringLiteral("logs"), logs}, {QStringLiteral("types"), types}}));
}

namespace {

// Counts need a range with a start: 400 when there is none.
std::optional<HttpReply> RangeError(const Selection& selection, qint64 toMs)
{
    // This check must come before a range is used: Chart and Machines dereference fromMs right
    // after RangeError with no test of their own.
    if (!selection.fromMs)
        return HttpReply::Error(400, QStringLiteral("from: needed for counts, the start of their range"));
    // Without a given end, toMs is the current time, so a start in the future is caught here; a
    // start equal to the end is refused too.
    if (*selection.fromMs >= toMs)
        return HttpReply::Error(400, QStringLiteral("from: must be before now"));
    return std::nullopt;
}

} // namespace

HttpReply FleetApi::Chart(const Selection& selection, qint64 nowMs)
{
    // An open range ends now. The same toMs then serves the check, the bar width, the query and
    // the reply, so the client learns exactly which range was counted.
    const qint64 toMs = selection.toMs.value_or(nowMs);
    if (std::optional<HttpReply> wrong = RangeError(selection, toMs))
        return *wrong;
    const qint64 bucketMs = ChartBucketMs(*selection.fromMs, toMs);
    std::vector<StoreRow> rows;
    if (std::optional<HttpReply> failure = Ask(ChartQuery(selection, *selection.fromMs, toMs, bucketMs), rows))
        return *failure;
    QJsonArray bars;
    for (const StoreRow& row : rows)
        bars.append(QJsonArray{Number(row[0]), Text(row[1]), Number(row[2])});
    return HttpReply::Json(200, Compact({{QStringLiteral("from"), double(*selection.fromMs)},
                                         {QStringLiteral("to"), double(toMs)},
                                         {QStringLiteral("bucket"), double(bucketMs)},
                                         {QStringLiteral("bars"), bars}}));
}

HttpReply FleetApi::Machines(const Selection& selection, qint64 nowMs)
{
    const qint64 toMs = selection.toMs.value_or(nowMs);
    if (std::optional<HttpReply> wrong = RangeError(selection, toMs))
        return *wrong;
    std::vector<StoreRow> rows;
    if (std::optional<HttpReply> failure = Ask(MachinesQuery(selection, *selection.fromMs, toMs), rows))
        return *failure;
    QJsonArray machines;
    for (const StoreRow& row : rows) {
        machines.append(QJsonObject{{QStringLiteral("host"), Text(row[0])},
                                    {QStringLiteral("errors"), Number(row[1])},
                                    {QStringLiteral("records"), Number(row[2])},
                                    {QStringLiteral("lastError"), Number(row[3])}});
    }
    return HttpReply::Json(200, Compact({{QStringLiteral("machines"), machines}}));
}

HttpReply FleetApi::Records(const RecordsRequest& request)
{
    std::vector<StoreRow> rows;
    if (std::optional<HttpReply> failure = Ask(RecordsQuery(request), rows))
        return *failure;
    QJsonArray records;
    for (size_t i = 0; i < rows.size() && int(i) < request.limit; ++i)
        records.append(RecordObject(rows[i]));
    // RecordsQuery asks for one row more than the limit: with a limit of 20, a 21st row is dropped
    // and "next" is the key of the 20th. The following page takes the rows strictly after that key
    // and so starts with the dropped one; the key of the 21st would skip it.
    QJsonObject page{{QStringLiteral("records"), records}};
    // The row past the page is only there to say that another follows.
    if (int(rows.size()) > request.limit)
        page.insert(QStringLiteral("next"), records.last().toObject().value(QStringLiteral("key")));
    return HttpReply::Json(200, Compact(page));
}

HttpReply FleetApi::Context(const ContextRequest& request)
{
    std::vector<StoreRow> files;
    if (std::optional<HttpReply> failure = Ask(FileQuery(request.fileId), files))
        return *failure;
    // Asking for the file first tells an unknown file, a 404, from a known one without matching
    // records, a 200 with an empty list. It also guarantees that files[0] exists for the reply
    // below.
    if (files.empty())
        return HttpReply::Error(404, QStringLiteral("file: no file %1 in the store").arg(request.fileId));
    std::vector<StoreRow> rows;
    if (std::optional<HttpReply> failure = Ask(ContextQuery(request), rows))
        return *failure;
    QJsonArray records;
    for (const StoreRow& row : rows)
        records.append(RecordObject(row));
    return HttpReply::Json(200, Compact({{QStringLiteral("host"), Text(files[0][0])},
                                         {QStringLiteral("path"), Text(files[0][1])},
                                         {QStringLiteral("records"), records}}));
}

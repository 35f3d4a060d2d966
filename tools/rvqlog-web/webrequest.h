// The questions the fleet page asks, read from a request's query string.
// Every value is checked here, so that a bad one is answered with 400 and
// a message that names it, and the queries see only well-formed values.
#ifndef RVQLOG_WEB_WEBREQUEST_H
#define RVQLOG_WEB_WEBREQUEST_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// The query string's arguments, decoded, in their order; a name may come
// more than once ("host=alpha&host=bravo").
using QueryArgs = QList<QPair<QByteArray, QByteArray>>;

// Where a record stands in the newest-first order: its time stamp in
// microseconds since 1970 (UTC), then its file and its offset there,
// which part records of the same microsecond. As text
// "1734775503007000.12.4096".
struct RecordKey {
    qint64 stampUs = 0;
    qint64 fileId = 0;
    qint64 offset = 0;

    QByteArray ToText() const;
    // Nothing unless TEXT is three decimal numbers joined by dots.
    static std::optional<RecordKey> FromText(const QByteArray& text);
};

// The page's filters. Absent bounds are open; empty lists take everything.
struct Selection {
    std::optional<qint64> fromMs;  // logged at or after, ms since 1970
    std::optional<qint64> toMs;    // logged before
    QStringList hosts;
    QStringList logs;
    QStringList types;  // record type names: plain, debug, error, ...
    QString text;       // found anywhere in the text, case ignored
};

struct RecordsRequest {
    Selection selection;
    std::optional<RecordKey> before;  // the last key of the page before
    int limit = 100;
};

struct ContextRequest {
    qint64 fileId = 0;
    qint64 offset = 0;
    int around = 10;  // records before and after
};

// The record type names a record of the store carries, in the library's
// order of values (plain stands for 0, 3 and unmarked types).
const QStringList& RecordTypeNames();

// Each parser fills its request and returns an empty string, or returns
// what is wrong ("from: not a whole number of milliseconds: yesterday").
// Names that the request does not know are errors too.
QString ParseSelection(const QueryArgs& args, Selection& selection);
QString ParseRecordsRequest(const QueryArgs& args, RecordsRequest& request);
QString ParseContextRequest(const QueryArgs& args, ContextRequest& request);
QString ParseNoArguments(const QueryArgs& args);

#endif // RVQLOG_WEB_WEBREQUEST_H

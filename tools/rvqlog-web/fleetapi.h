// The page's questions to the store, one per path below /api/, each
// answered in JSON:
//   /api/logs      the machines and their logs, to fill the filters
//   /api/chart     records per type and bar of time
//   /api/machines  machines by errors
//   /api/records   the records, newest first, a page at a time
//   /api/context   the records around one record in its file
// A bad parameter is answered with 400 and {"error": "what is wrong"}.
#ifndef RVQLOG_WEB_FLEETAPI_H
#define RVQLOG_WEB_FLEETAPI_H

#include "httpreply.h"
#include "store.h"
#include "webrequest.h"

#include <optional>


class FleetApi
{
public:
    explicit FleetApi(Store& store) : m_store(store) {}

    // PATH is below /api/ ("chart"); NOW_MS closes a range left open.
    HttpReply Answer(const QByteArray& path, const QueryArgs& args, qint64 nowMs);

private:
    HttpReply Logs(const QueryArgs& args);
    HttpReply Chart(const Selection& selection, qint64 nowMs);
    HttpReply Machines(const Selection& selection, qint64 nowMs);
    HttpReply Records(const RecordsRequest& request);
    HttpReply Context(const ContextRequest& request);
    // Runs QUERY into ROWS; when it fails, logs why and returns a 503 that
    // names nothing of the store's inside.
    std::optional<HttpReply> Ask(const StoreQuery& query, std::vector<StoreRow>& rows);

    Store& m_store;
};

#endif // RVQLOG_WEB_FLEETAPI_H

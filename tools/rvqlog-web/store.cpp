/*
 * Runs the page's SQL on a small pool of PostgreSQL connections. Run() borrows a connection, binds
 * the parameters, copies the rows out and gives the connection back; it blocks while the limit is
 * reached and none is idle. A connection is opened when a caller finds none idle, and gets its
 * read-only mode and time limit before its first query. The mutex guards the idle list and the
 * count of open connections; a connection itself belongs to one caller between Borrow() and
 * Return().
 */
#include "store.h"

#include <libpq-fe.h>

namespace {

// A page query that takes longer is cut off rather than left to pile up.
const char kSessionSetup[] =
    "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY; SET statement_timeout = '10s'";

// True when the role can change anything the store holds, or is above
// the rights a table grants.
const char kWriteRights[] =
    "SELECT r.rolsuper OR r.rolbypassrls"
    " OR pg_has_role(current_user, 'rvqlog_writer', 'MEMBER')"
    " OR EXISTS (SELECT 1 FROM unnest(ARRAY['rvqlog_record', 'rvqlog_file', 'rvqlog_machine', 'rvqlog_lost',"
    "                                       'rvqlog_web_hour', 'rvqlog_web_quarter']) t"
    "            WHERE has_table_privilege(current_user, t, 'INSERT, UPDATE, DELETE, TRUNCATE')),"
    " has_table_privilege(current_user, 'rvqlog_entry', 'SELECT')"
    " AND has_table_privilege(current_user, 'rvqlog_file', 'SELECT')"
    " AND has_table_privilege(current_user, 'rvqlog_web_hour', 'SELECT')"
    " AND has_table_privilege(current_user, 'rvqlog_web_quarter', 'SELECT')"
    " FROM pg_roles r WHERE r.rolname = current_user";

// Call it before PQfinish(), which frees the text; libpq ends its messages with a line break,
// hence trimmed().
QString ErrorOf(PGconn* connection)
{
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

} // namespace

Store::Store(const QByteArray& conninfo, int connections) : m_strConninfo(conninfo), m_nConnections(connections) {}

// Closes only the idle connections, so each Run() has to have returned by now.
Store::~Store()
{
    for (PGconn* connection : m_ayIdle)
        PQfinish(connection);
}

PGconn* Store::Connect(QString& error)
{
    PGconn* connection = PQconnectdb(m_strConninfo.constData());
    if (PQstatus(connection) != CONNECTION_OK) {
        error = ErrorOf(connection);
        PQfinish(connection);
        return nullptr;
    }
    PQsetClientEncoding(connection, "UTF8");
    PGresult* result = PQexec(connection, kSessionSetup);
    const bool set = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!set) {
        error = ErrorOf(connection);
        PQfinish(connection);
        return nullptr;
    }
    return connection;
}

PGconn* Store::Borrow(QString& error)
{
    std::unique_lock<std::mutex> lock(m_mutexPool);
    m_idle.wait(lock, [this] { return !m_ayIdle.empty() || m_nOpen < m_nConnections; });
    if (!m_ayIdle.empty()) {
        PGconn* connection = m_ayIdle.back();
        m_ayIdle.pop_back();
        return connection;
    }
    // Takes the slot before letting go of the lock, so that callers connecting at the same time
    // cannot exceed the limit: with 3 of 4 open, one goes on and the next waits.
    ++m_nOpen;
    lock.unlock();
    // Connecting takes a round trip or more: not under the lock.
    PGconn* connection = Connect(error);
    // Gives the slot back and wakes a waiter, which would otherwise sleep on although it may now
    // connect itself.
    if (!connection) {
        lock.lock();
        --m_nOpen;
        m_idle.notify_one();
    }
    return connection;
}

void Store::Return(PGconn* connection)
{
    std::lock_guard<std::mutex> lock(m_mutexPool);
    if (PQstatus(connection) == CONNECTION_OK) {
        m_ayIdle.push_back(connection);
    } else {
        // The server went away: the next request connects afresh.
        PQfinish(connection);
        --m_nOpen;
    }
    // Either way a waiter can go on: it finds an idle connection or a free slot.
    m_idle.notify_one();
}

QString Store::CheckReaderRole()
{
    std::vector<StoreRow> rows;
    QString error;
    if (!Run({kWriteRights, {}}, rows, error))
        return error;
    if (rows.size() != 1)
        return QStringLiteral("the role is not in pg_roles");
    // Booleans arrive as the texts t and f. Asking for exactly f here and t below makes a NULL
    // count as a refusal too.
    if (rows[0][0] != "f")
        return QStringLiteral("the role may change the store; connect with a member of rvqlog_reader only");
    if (rows[0][1] != "t")
        return QStringLiteral("the role may not read rvqlog_entry, rvqlog_file and the page's counts; "
                              "grant it rvqlog_reader");
    return QString();
}

bool Store::Run(const StoreQuery& query, std::vector<StoreRow>& rows, QString& error)
{
    PGconn* connection = Borrow(error);
    if (!connection)
        return false;
    std::vector<const char*> values;
    for (const QByteArray& param : query.params)
        values.push_back(param.constData());
    // No types are passed, so the server infers them from the SQL and its casts; values and
    // results both travel as text.
    PGresult* result = PQexecParams(connection, query.sql.constData(), int(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    const bool done = PQresultStatus(result) == PGRES_TUPLES_OK;
    if (done) {
        const int count = PQntuples(result);
        const int fields = PQnfields(result);
        rows.reserve(size_t(count));
        for (int row = 0; row < count; ++row) {
            StoreRow values;
            for (int field = 0; field < fields; ++field) {
                // PQgetvalue() gives an empty string for NULL as well, so only PQgetisnull() can
                // keep the two apart.
                values.append(PQgetisnull(result, row, field)
                                  ? QByteArray()
                                  : QByteArray(PQgetvalue(result, row, field), PQgetlength(result, row, field)));
            }
            rows.push_back(values);
        }
    } else {
        error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    }
    PQclear(result);
    Return(connection);
    return done;
}

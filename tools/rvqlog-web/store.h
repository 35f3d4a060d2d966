// The fleet store as the page reads it: a few libpq connections, one per
// request at a time, each read-only, with a statement time limit.
#ifndef RVQLOG_WEB_STORE_H
#define RVQLOG_WEB_STORE_H

#include "storequery.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <vector>

typedef struct pg_conn PGconn;

// One row of an answer; a NULL field is a null QByteArray.
using StoreRow = QList<QByteArray>;

class Store
{
public:
    // CONNINFO as libpq takes it ("dbname=rvqlog user=web"); a password
    // belongs in ~/.pgpass or PGPASSFILE, not here. Connects lazily,
    // at most CONNECTIONS at once.
    Store(const QByteArray& conninfo, int connections);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Connects once and checks that the role may read the store and
    // write nothing in it: a reader role, not a shipper's or the owner's.
    // Returns what is wrong, or an empty string.
    QString CheckReaderRole();

    // Runs QUERY; false with ERROR set when it failed (ERROR is for the
    // server's own log: it may name tables).
    bool Run(const StoreQuery& query, std::vector<StoreRow>& rows, QString& error);

private:
    PGconn* Borrow(QString& error);
    void Return(PGconn* connection);
    PGconn* Connect(QString& error);

    const QByteArray m_strConninfo;
    const int m_nConnections;
    std::mutex m_mutexPool;
    std::condition_variable m_idle;
    std::vector<PGconn*> m_ayIdle;
    int m_nOpen = 0;
};

#endif // RVQLOG_WEB_STORE_H

/*
 * Talks to PostgreSQL over the one libpq connection in m_conn. Open must succeed first: it
 * connects, asks the server about the host and reads back the files known there. Ship then sends a
 * batch as one transaction: file steps, rows, the call of rvqlog_ship() and the commit. Errors go
 * through Fail, which keeps the message and closes a lost connection, so m_conn may be null after
 * a failed step.
 */
#include "pgstore.h"

#include "copyrows.h"

#include <libpq-fe.h>

namespace {

// The result is meant for COPY, which halves the backslashes: the byte 0x0a is written as two
// backslashes and "x0a", and is read as the bytea "\x0a".
QByteArray HexBytea(const QByteArray& bytes)
{
    return "\\\\x" + bytes.toHex();
}

// Names and paths need the same escaping as record text, since a tab or line feed in one would
// shift the columns or split the row.
void AppendField(QByteArray& out, const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    AppendCopyText(out, utf8.constData(), utf8.size());
}

} // namespace

PgStore::~PgStore()
{
    Close();
}

void PgStore::Close()
{
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

// Returns false so that callers can return its result directly. The message is copied before
// Close, because PQfinish frees the connection that owns it. A connection that still works stays
// open.
bool PgStore::Fail(const char* what)
{
    QString detail = m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QString();
    detail.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_strError = QString::fromLatin1(what) + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    if (m_conn && PQstatus(m_conn) != CONNECTION_OK)
        Close();
    return false;
}

bool PgStore::Exec(const char* sql)
{
    PGresult* r = PQexec(m_conn, sql);
    const ExecStatusType status = PQresultStatus(r);
    PQclear(r);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || Fail(sql);
}

bool PgStore::Open(const QString& strConnInfo, const QString& strHost, QList<StoredFile>& files)
{
    // A refused host leaves the earlier connection open, so it is closed here before m_conn is
    // overwritten.
    Close();
    const QByteArray conninfo = strConnInfo.toUtf8();
    const char* keys[] = {"dbname", "fallback_application_name", nullptr};
    // The final 1 in the connect call lets libpq expand a conninfo string or URI given as dbname.
    // A null value counts as not set, which leaves the defaults and the PG* variables to decide.
    const char* values[] = {conninfo.isEmpty() ? nullptr : conninfo.constData(), "rvqlog ship", nullptr};
    m_conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(m_conn) != CONNECTION_OK)
        return Fail("cannot connect to the store");
    const QByteArray host = strHost.toUtf8();
    const char* params[] = {host.constData()};
    PGresult* r = PQexecParams(m_conn,
                               "SELECT id, device, inode, head, name, channel, path, shipped, seen "
                               "FROM rvqlog_ship_open($1)",
                               1, nullptr, params, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        PQclear(r);
        return Fail("the store refuses this host");
    }
    files.clear();
    for (int i = 0; i < PQntuples(r); ++i) {
        StoredFile f;
        f.id = QByteArray(PQgetvalue(r, i, 0)).toLongLong();
        f.device = QByteArray(PQgetvalue(r, i, 1)).toULongLong();
        f.inode = QByteArray(PQgetvalue(r, i, 2)).toULongLong();
        f.head = QByteArray::fromHex(QByteArray(PQgetvalue(r, i, 3)).mid(2)); // "\x..."
        f.name = QString::fromUtf8(PQgetvalue(r, i, 4));
        f.channel = QString::fromUtf8(PQgetvalue(r, i, 5));
        f.path = QString::fromUtf8(PQgetvalue(r, i, 6));
        f.shipped = QByteArray(PQgetvalue(r, i, 7)).toLongLong();
        f.seen = QByteArray(PQgetvalue(r, i, 8)).toLongLong();
        files << f;
    }
    PQclear(r);
    return true;
}

bool PgStore::Copy(const char* sql, const QByteArray& data)
{
    PGresult* r = PQexec(m_conn, sql);
    const bool bIn = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!bIn)
        return Fail(sql);
    // A null message to PQputCopyEnd finishes the copy normally; a text there would make the
    // server fail it.
    if (PQputCopyData(m_conn, data.constData(), data.size()) != 1 || PQputCopyEnd(m_conn, nullptr) != 1)
        return Fail(sql);
    bool bOk = true;
    // Whether the server accepted the data shows only in these results. They must be read until
    // null, even after an error, before the connection takes another command.
    while ((r = PQgetResult(m_conn)) != nullptr) {
        bOk = bOk && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    return bOk || Fail(sql);
}

bool PgStore::Ship(const QList<FileStep>& steps, const QByteArray& rows, QList<qint64>& ids)
{
    if (!m_conn)
        return Fail("not connected");
    QByteArray fileRows;
    for (int i = 0; i < steps.size(); ++i) {
        const FileStep& s = steps[i];
        // ref counts from 1 and must equal the file_ref in the rows. TakeFrom numbers files the
        // same way, by their place in the batch, so the steps may not be reordered.
        fileRows += QByteArray::number(i + 1) + '\t';
        fileRows += s.file.id ? QByteArray::number(s.file.id) : QByteArray("\\N");
        fileRows += '\t' + QByteArray::number(s.file.device) + '\t' + QByteArray::number(s.file.inode) + '\t'
            + HexBytea(s.file.head) + '\t';
        AppendField(fileRows, s.file.name);
        fileRows += '\t';
        AppendField(fileRows, s.file.channel);
        fileRows += '\t';
        AppendField(fileRows, s.file.path);
        fileRows += '\t' + QByteArray::number(s.shippedBefore) + '\t' + QByteArray::number(s.file.shipped) + '\t'
            + QByteArray::number(s.file.seen) + '\t' + QByteArray::number(s.lost) + '\n';
    }
    // The chain stops at the first failure. Empty rows skip the second COPY: a batch may carry
    // only new positions or lost bytes.
    if (!Exec("BEGIN")
        || !Copy("COPY pg_temp.rvqlog_incoming_file (ref, id, device, inode, head, name, channel, path, "
                 "shipped_before, shipped, seen, lost) FROM STDIN",
                 fileRows)
        || (!rows.isEmpty()
            && !Copy("COPY pg_temp.rvqlog_incoming (file_ref, type, logged_at, utc_offset, text, raw, "
                     "cut_from, file_offset) FROM STDIN",
                     rows))) {
        // Sent past Exec, so that a failing ROLLBACK cannot replace the error already kept.
        // Without a connection there is nothing to send it on.
        if (m_conn)
            PQclear(PQexec(m_conn, "ROLLBACK"));
        return false;
    }
    PGresult* r = PQexec(m_conn, "SELECT ref, id FROM rvqlog_ship()");
    // The caller matches ids to its steps by index, so a different number of answers fails the
    // batch.
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != steps.size()) {
        PQclear(r);
        Fail("the store refuses the batch");
        if (m_conn)
            PQclear(PQexec(m_conn, "ROLLBACK"));
        return false;
    }
    // Filled before the commit, so the ids count only when Ship returns true.
    ids.clear();
    for (int i = 0; i < PQntuples(r); ++i)
        ids << QByteArray(PQgetvalue(r, i, 1)).toLongLong();
    PQclear(r);
    // A transaction that failed on the way ends in "ROLLBACK", not "COMMIT".
    r = PQexec(m_conn, "COMMIT");
    const bool bCommitted = PQresultStatus(r) == PGRES_COMMAND_OK && qstrcmp(PQcmdStatus(r), "COMMIT") == 0;
    PQclear(r);
    // If the connection breaks here, the commit may or may not have taken place. ShipBatch closes
    // the store on false, and the next Open reads the stored positions, which settle it.
    return bCommitted || Fail("the commit failed");
}

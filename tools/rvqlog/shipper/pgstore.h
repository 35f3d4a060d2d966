// The fleet store in PostgreSQL, through libpq.
#ifndef RVQLOG_TOOL_SHIPPER_PGSTORE_H
#define RVQLOG_TOOL_SHIPPER_PGSTORE_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

struct pg_conn;

// A file as the store knows it.
struct StoredFile {
    qint64 id = 0;
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray head; // SHA-256 of the first line
    QString name;
    QString channel;
    QString path;
    qint64 shipped = 0;
    qint64 seen = 0;
};

// One file's step in a batch: from shipped_before to shipped, lost bytes
// (gone before they were read) first.
struct FileStep {
    StoredFile file; // id 0 for a file new to the store
    qint64 shippedBefore = 0;
    qint64 lost = 0;
};

class PgStore {
public:
    PgStore() = default;
    ~PgStore();
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    // Connects by a conninfo string or URI (empty: the PG* variables
    // alone), checks that the login role ships for strHost and reads that
    // host's files. Never puts the conninfo into a message: it may hold a
    // password.
    bool Open(const QString& strConnInfo, const QString& strHost, QList<StoredFile>& files);
    // In one transaction: the steps, the rows (COPY text of
    // rvqlog_incoming, file_ref counting the steps from 1) and the new
    // positions. On success the ids of the files, in the steps' order.
    bool Ship(const QList<FileStep>& steps, const QByteArray& rows, QList<qint64>& ids);
    void Close();
    bool IsOpen() const { return m_conn != nullptr; }
    // Why the last call failed, one line.
    const QString& Error() const { return m_strError; }

private:
    bool Exec(const char* sql);
    bool Copy(const char* sql, const QByteArray& data);
    bool Fail(const char* what);

    pg_conn* m_conn = nullptr;
    QString m_strError;
};

#endif // RVQLOG_TOOL_SHIPPER_PGSTORE_H

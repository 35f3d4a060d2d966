// "rvqlog ship": the records of one log tree into the fleet store.
#ifndef RVQLOG_TOOL_SHIPPER_SHIPPER_H
#define RVQLOG_TOOL_SHIPPER_SHIPPER_H

#include "copyrows.h"
#include "pgstore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <csignal>
#include <memory>
#include <vector>

struct ShipOptions {
    QString root;     // the log root, "…/Log/"
    QString host;     // the machine's name in the store
    QString connInfo; // libpq conninfo or URI; empty: PG* variables
    bool once = false; // ship what is there, then stop
    int batchRecords = 50000;
    int batchBytes = 32 * 1024 * 1024;
    int lookMs = 100;
};

// Follows every file of the tree, each held open and known by its device,
// inode and first line, so that an archive rename keeps its place and a
// deleted file is still read to its end. The place reached in each file
// is the store's: it moves in the transaction that stores the records,
// and after any failure (a killed shipper, a restarted server, a cut
// connection) it is read back from the store, so that nothing is stored
// twice or skipped. A compressed archive (NAME.log.gz) is read unpacked,
// as the plain file it was: from the place stored for that file, or from
// its start when the store never knew it.
class Shipper {
public:
    explicit Shipper(const ShipOptions& options);
    ~Shipper();
    // Until *stop becomes true (or, with once, until everything whole is
    // stored). 0 done, 1 the store could not be reached (once only).
    int Run(const volatile std::sig_atomic_t* stop);

private:
    struct Tracked;
    bool Connect();
    // False when part of the tree could not be looked at.
    bool Scan(bool bFull);
    // False when the file is there but cannot be opened.
    bool Track(int dirFd, const QString& strRelPath, const QString& strFileName, bool bInRoot);
    bool Identify(Tracked& t);
    // As pread(2), for a plain file or, unpacked, a compressed one.
    qint64 ReadAt(Tracked& t, qint64 nPos, char* data, qint64 nSize);
    // The plain file being read whose compressed copy t is, if any.
    Tracked* PlainOf(const Tracked& t) const;
    void HandOver(const Tracked& plain);
    // Takes the whole records that came; true when some did.
    bool Look();
    bool TakeFrom(Tracked& t, bool& bGrew);
    bool ShipBatch();
    void NoteLost();
    void DropGone();
    bool AllAtRest() const;

    ShipOptions m_options;
    PgStore m_store;
    std::vector<std::unique_ptr<Tracked>> m_tracked;
    QHash<QPair<quint64, quint64>, Tracked*> m_byInode; // device, inode

    QList<StoredFile> m_stored; // files of the store not (yet) found in the tree
    QSet<QString> m_sureNames;
    QHash<QString, qint64> m_firstSeen; // ambiguous names waiting, by path
    QSet<QString> m_unopenable;
    CopyRows m_rows;
    QList<Tracked*> m_batchFiles;
    QList<FileStep> m_lostSteps;
    qint64 m_nBatchStartMs = 0;
    bool m_bConnected = false;
    bool m_bSaidUnreachable = false;
};

#endif // RVQLOG_TOOL_SHIPPER_SHIPPER_H

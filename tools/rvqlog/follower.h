// "rvqlog show --follow": new records as they are written.
#ifndef RVQLOG_TOOL_FOLLOWER_H
#define RVQLOG_TOOL_FOLLOWER_H

#include "logtree.h"
#include "recordfile.h"
#include "recordfilter.h"
#include "recordprinter.h"
#include "records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <sys/types.h>

// Watches the files of the newest two date directories. Each file is held
// open and known by its inode, the way "tail -F" knows one file, so that:
//  - an archive step (the full daily file renamed, a new one begun) goes
//    on in the new file, and the renamed one is not read again;
//  - a change of date goes on in the new date directory;
//  - a deleted file, which the library keeps writing until it notices, is
//    read to its end and then given up for the file that replaces it;
//  - a file emptied in place (truncated) is read again from its start.
// Memory stays bounded: a look reads at most a few MiB of a file, and a
// record without a line end goes out in parts (kMaxRecordBytes).
// Records of one look at the files are printed in time order. A look that
// brings new bytes is followed by another before anything is printed, so
// a record that one file got just before another file's is not overtaken.
//
// The files are looked at when inotify (QFileSystemWatcher) reports a
// change to the log root, a watched date directory or a file; where it
// cannot watch (no log root yet, inotify limits reached, or bPolling for
// file systems that report no changes), every 100 ms.
class Follower {
public:
    // Files that cannot be read (see OpenTreeFile) are told to report.
    Follower(const LogTree& tree, const RecordFilter& filter, RecordPrinter& printer, SkipReport& report);
    ~Follower();

    // Hands every record in the files of the newest two date directories
    // to the printer and ends its history, then prints whatever comes,
    // until stopFd becomes readable (a signal handler writes to it). Needs
    // a QCoreApplication.
    void Run(int stopFd, bool bPolling);

private:
    struct Watched;
    bool Look(QList<Record>& batch, bool bFinal);
    void FindNewFiles();
    // Reads on in the file; a file found shorter than what was read of it
    // is read again from its start. True when bytes came.
    bool Drain(Watched& w, QList<Record>& batch);
    // One step: a look, and the batch printed when it brought nothing new
    // (or after several looks in a row that did).
    bool Step(QList<Record>& batch, int& looksInBatch);
    // The paths inotify should watch now; false when it cannot watch them all.
    QStringList PathsToWatch() const;

    const LogTree& m_tree;
    const RecordFilter& m_filter;
    RecordPrinter& m_printer;
    SkipReport& m_report;
    std::vector<std::unique_ptr<Watched>> m_watched;
    QStringList m_window;
    int m_nLook = 0;
    int m_nLastNewFileLook = 0;
    bool m_bMorePending = false; // the last look left bytes unread
};

#endif // RVQLOG_TOOL_FOLLOWER_H

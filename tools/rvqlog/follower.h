// "rvqlog show --follow": new records as they are written.
#ifndef RVQLOG_TOOL_FOLLOWER_H
#define RVQLOG_TOOL_FOLLOWER_H

#include "logtree.h"
#include "recordfilter.h"
#include "records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <csignal>
#include <memory>
#include <sys/types.h>

// Watches the files of the newest two date directories by polling. Each
// file is held open and known by its inode, the way "tail -F" knows one
// file, so that:
//  - an archive step (the full daily file renamed, a new one begun) goes
//    on in the new file, and the renamed one is not read again;
//  - a change of date goes on in the new date directory;
//  - a deleted file, which the library keeps writing until it notices, is
//    read to its end and then given up for the file that replaces it.
// Records of one look at the files are printed in time order. A look that
// brings new bytes is followed by another before anything is printed, so
// a record that one file got just before another file's is not overtaken.
class Follower {
public:
    Follower(const LogTree& tree, const RecordFilter& filter);
    ~Follower();

    // Prints every record in the files of the newest two date directories,
    // then whatever comes, until *stop is set (a signal handler sets it).
    void Run(const volatile std::sig_atomic_t* stop);

private:
    struct Watched;
    bool Look(QList<Record>& batch, bool bFinal);
    void FindNewFiles();
    bool Drain(Watched& w);

    const LogTree& m_tree;
    const RecordFilter& m_filter;
    std::vector<std::unique_ptr<Watched>> m_watched;
    QStringList m_window;
    int m_nLook = 0;
    int m_nLastNewFileLook = 0;
};

#endif // RVQLOG_TOOL_FOLLOWER_H

// The disk caps of the log tree (Debug.ini's LogMaxMB and MinFreeMB): when
// the tree grows past its cap or the file system's free space falls below
// its floor, the oldest date directories and root archives are deleted.
#ifndef RVQLOG_DISKCAPS_H
#define RVQLOG_DISKCAPS_H

#include "disk/dirtree.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>

struct DiskCaps {
    qint64 maxBytes = 0;     // the tree's cap; 0: none
    qint64 minFreeBytes = 0; // the free space kept; 0: none
    bool IsOn() const { return maxBytes > 0 || minFreeBytes > 0; }
};

// True when a tree of totalBytes is over the cap (strictly more), or the
// free space is below the floor (strictly less). A cap of 0 never holds.
bool IsOverCaps(const DiskCaps& caps, qint64 totalBytes, qint64 freeBytes);

// The cap pass over the log root at strLogRoot, with now as the clock.
// Counted: every date directory (yyyy-MM-dd) and every root archive, by
// the sizes of their files. While over a cap, whole entries are deleted,
// oldest first: a date directory counts as of the end of its day, a root
// archive as of its modification time (its name has only the time of
// day). Never deleted: a date directory of today or later, an archive
// modified today or later, and anything holding a file in use (inuse.h:
// open here or elsewhere, or modified within nInUseMSecs of now), which
// is passed over for the next entry; nothing at all when this process's
// open files cannot be listed. Deletion goes through directory descriptors
// (dirtree.h). Reports each deletion, and a cap that cannot be met. Takes
// no lock. Once *pStop holds (looked at before each entry of the log root
// and each deletion) it returns, with no more deletions or diagnostics.
void EnforceDiskCaps(const QString& strLogRoot, const DiskCaps& caps, const QDateTime& now,
                     qint64 nInUseMSecs, const std::atomic<bool>* pStop = nullptr);

// Tests only: called where the pass looks at *pStop, on the thread that
// walks; null otherwise.
extern void (*gCapsWalkStepHook)();

#endif // RVQLOG_DISKCAPS_H

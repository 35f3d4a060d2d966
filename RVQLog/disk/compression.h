// Compressed archives: NAME.log becomes NAME.log.gz beside it, and a kill
// or a power cut at any moment leaves the one or the other, whole.
// Not part of the shared object (which needs no zlib): the tool links it.
#ifndef RVQLOG_COMPRESSION_H
#define RVQLOG_COMPRESSION_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The steps of one file's compression, in order. Tests stop the
// compressor after any of them.
enum class CompressStep {
    Written,         // NAME.log.gz.tmp holds the whole compressed file
    Synced,          // ... and is on the disk
    Renamed,         // it is NAME.log.gz now
    DirectorySynced, // the new name is on the disk
    Removed,         // NAME.log is gone
};
using CompressStepHook = void (*)(CompressStep);

enum class CompressResult {
    Done,    // NAME.log.gz holds NAME.log's bytes and NAME.log is gone
    Busy,    // another compressor has the file (its advisory lock)
    Changed, // NAME.log was written to meanwhile: left as it was
    Failed,  // could not read, write or rename: NAME.log left as it was
};

// Compresses the regular file name in the directory dirFd to name + ".gz"
// (gzip, what zcat, zgrep, less and lnav read). The compressed bytes go to
// name + ".gz.tmp" first, are synced, renamed into place without
// replacing anything, the directory synced, and only then is name
// removed. A name + ".gz" left by a compressor stopped before its last
// step is taken when it holds exactly name's bytes (name is then only
// removed); a temporary file left behind is made anew. No link is
// followed. Holds an advisory lock (flock) on name meanwhile.
CompressResult CompressFileAt(int dirFd, const QByteArray& name,
                              CompressStepHook hook = nullptr);

// Which files of a log tree are compressed, at the local date strToday
// ("yyyy-MM-dd") and nNowSecs seconds since the epoch; a file written to
// in the last nQuietSecs seconds is left for a later run, since another
// process may still be writing into an archive it has not yet seen moved:
//   date directory before today   every NAME....log
//   today's date directory        a local-mode archive Main_143015[_001][_Debug].log
//                                 whose daily file Main[_Debug].log lies beside it
//                                 (server-mode files wait for the next day:
//                                 by name, one cannot tell the current one)
//   log root                      Main_Error_143015[_001].log, Main_Operator_...
// Names as the directory holds them; the error and operator files
// themselves and daily files of today are never candidates.
bool IsCompressibleInDay(const QByteArray& name, bool bPastDay, bool bDailyFileBeside);
bool IsCompressibleInRoot(const QByteArray& name);

struct CompressTally {
    int nCompressed = 0;
    int nLeft = 0; // busy, changed or failed: tried again by the next run
    qint64 nBytesBefore = 0;
    qint64 nBytesAfter = 0;
};

// Compresses every candidate below the log root strRoot; reports each
// file that could not be compressed through report (path, reason).
CompressTally CompressTree(const QString& strRoot, const QString& strToday, qint64 nNowSecs,
                           qint64 nQuietSecs,
                           void (*report)(const QString& strPath, const char* szReason));

#endif // RVQLOG_COMPRESSION_H

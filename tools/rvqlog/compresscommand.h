// "rvqlog compress": the archives of a log tree to NAME.log.gz, for a timer.
#ifndef RVQLOG_TOOL_COMPRESSCOMMAND_H
#define RVQLOG_TOOL_COMPRESSCOMMAND_H

#include <QString>

// By default a file written to within this many seconds is left for a
// later run: another process may still write into an archive until its
// next check of the file (HeartSecond, 120 s by default) finds it moved.
constexpr int kCompressQuietSecs = 600;

// Compresses the archives below strRoot quiet for nQuietSecs (see
// CompressTree). Prints nothing unless bVerbose; a file that could not be
// compressed is named on standard error. 0 when nothing failed (a file
// busy or written to meanwhile is left for the next run and is no
// failure), 1 otherwise.
int RunCompress(const QString& strRoot, qint64 nQuietSecs, bool bVerbose);

#endif // RVQLOG_TOOL_COMPRESSCOMMAND_H

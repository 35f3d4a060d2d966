/*
 * Runs one compression pass over a log tree and turns the outcome into an exit status.
 * CompressTree does the work and reports files through ReportLeft, which notes failures in gFailed
 * for RunCompress to read afterwards.
 */
#include "compresscommand.h"

#include "disk/compression.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace {

bool gFailed = false;

// Only the exact reason "failed" leads to exit status 1; a file left for another reason is printed
// in the same way but counts as no failure.
void ReportLeft(const QString& strPath, const char* szReason)
{
    if (std::strcmp(szReason, "failed") == 0)
        gFailed = true;
    std::fprintf(stderr, "rvqlog: %s: not compressed (%s)\n", qUtf8Printable(strPath), szReason);
}

} // namespace

int RunCompress(const QString& strRoot, qint64 nQuietSecs, bool bVerbose)
{
    if (!QFileInfo(strRoot).isDir()) {
        std::fprintf(stderr, "rvqlog: %s: no log directory\n", qUtf8Printable(strRoot));
        return 1;
    }
    // One reading of the clock for the date and the quiet period.
    const QDateTime now = QDateTime::currentDateTime();
    const CompressTally tally = CompressTree(strRoot, now.toString(QStringLiteral("yyyy-MM-dd")),
                                             now.toSecsSinceEpoch(), nQuietSecs, ReportLeft);
    if (bVerbose) {
        std::printf("compressed %d files, %lld bytes to %lld; %d left for a later run\n",
                    tally.nCompressed, static_cast<long long>(tally.nBytesBefore),
                    static_cast<long long>(tally.nBytesAfter), tally.nLeft);
    }
    return gFailed ? 1 : 0;
}

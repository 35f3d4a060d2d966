// The local-mode policy of the main and debug channels: one daily file per
// channel in the date directory, archived beside itself at 10 MiB.
#include "logs/crvlog.h"

#include "format/recordformat.h"

#include <cstdlib>
#include <cstring>

namespace {

// RVQLOG_BANNER=new: a run's first record opens with a banner only a file
// that is empty, so that a program run once per record (a shell script
// calling "rvqlog write") does not put a banner before each one. Read at
// each opening, which is rare: the tool sets it after the library loaded.
bool BannerOnlyInNewFiles()
{
    const char* value = std::getenv("RVQLOG_BANNER");
    return value && std::strcmp(value, "new") == 0;
}

} // namespace

int CRVLog::WriteLocal(LogChannel& channel, const LogContext& context, const ClockReading& now,
                       int nLogType, std::string_view strLog)
{
    // The usual record: today's file, open and steady.
    if (!context.bSharedRotation && channel.IsOfDay(now)
        && channel.IsSteady(now, context.nMaxFileSize, context.nHeartMSecs)) {
        channel.WriteRecord(now, LogTypePrefix(nLogType), strLog);
        return 1;
    }
    return WriteLocalWithSteps(channel, context, now, nLogType, strLog);
}

int CRVLog::WriteLocalWithSteps(LogChannel& channel, const LogContext& context,
                                const ClockReading& now, int nLogType, std::string_view strLog)
{
    PrepareSteps(channel, context);
    const QString& strLogRoot = context.strLogRoot;
    const QString& tag = channel.Tag();
    bool bFirst = false;
    QString strPath;

    if (!channel.IsOpen()) {
        bFirst = true;
        strPath = GetLogPath(strLogRoot, now.strDate(), tag);
    } else if (context.bSharedRotation && !channel.FollowSharedFile()) {
        // Another process archived the file: its successor, without a banner.
        strPath = channel.IsOfDay(now) ? channel.Path() : GetLogPath(strLogRoot, now.strDate(), tag);
    } else if (channel.IsFull(now, context.nMaxFileSize)) {
        // The archive lies beside the full file, in the directory of its day,
        // and the channel goes on in an empty file of the same name.
        const QString time = now.strTime();
        const auto archiveName = [&](int counter) {
            return GetLogPath(strLogRoot, channel.Day(), time, tag, false, counter);
        };
        if (channel.Archive(archiveName, now, context.bSharedRotation, context.nMaxFileSize))
            strPath = channel.Path();
        // A day's records belong in that day's file, also when the limit and
        // the change of date fall on one record.
        if (!channel.IsOfDay(now))
            strPath = GetLogPath(strLogRoot, now.strDate(), tag);
    } else if (!channel.IsOfDay(now)) {
        strPath = GetLogPath(strLogRoot, now.strDate(), tag);
    } else if (channel.IsCheckDue(now, context.nHeartMSecs) && !channel.CheckStillAtPath(now)) {
        bFirst = true;
        strPath = GetLogPath(strLogRoot, now.strDate(), tag);
    }

    if (!strPath.isEmpty() && !OpenChannel(channel, strLogRoot, strPath, now))
        return 0;
    if (bFirst && (channel.IsEmpty() || !BannerOnlyInNewFiles()))
        channel.WriteBanner(now);
    channel.WriteRecord(now, LogTypePrefix(nLogType), strLog);
    return 1;
}

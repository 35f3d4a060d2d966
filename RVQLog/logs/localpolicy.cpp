// The local-mode policy of the main and debug channels: one daily file per
// channel in the date directory, archived beside itself at 10 MiB.
#include "logs/policies.h"

#include "disk/diskpaths.h"
#include "format/logpaths.h"
#include "runtime/diagnostics.h"

namespace {

// The channel's daily file of the reading's day, its date directory made
// if missing; reported.
QString TodaysFile(const LogChannel& channel, const LogContext& context, const QString& strName,
                   const ClockReading& now)
{
    const QString dir = DateDirPath(context.strLogRoot, now.strDate());
    CreateDir(dir);
    const QString path = DailyFilePath(dir, strName, channel.Tag());
    Diagnose("日志路径：", path);
    return path;
}

// The archive lies beside the full file, in the directory of its day, and
// the channel goes on in an empty file of the same name. True when that
// name may be opened afresh (LogChannel::Archive).
bool ArchiveBeside(LogChannel& channel, const LogContext& context, const QString& strName,
                   const ClockReading& now)
{
    const QString dir = DateDirPath(context.strLogRoot, channel.Day());
    // Made again if it went with the file, so that its name can be opened.
    CreateDir(dir);
    return channel.Archive(TimedFileNames(dir, strName, now.strTime(), channel.Tag()), now,
                           context.settings.m_bSharedRotation, context.settings.m_nMaxFileSize);
}

} // namespace

ChannelStep LocalPolicy::Steps(LogChannel& channel, const LogContext& context,
                               const QString& strName, const ClockReading& now)
{
    if (!channel.IsOpen())
        return {TodaysFile(channel, context, strName, now), true};
    if (context.settings.m_bSharedRotation && !channel.FollowSharedFile()) {
        // Another process archived the file: its successor, without a banner.
        return {channel.IsOfDay(now) ? channel.Path() : TodaysFile(channel, context, strName, now)};
    }
    if (channel.IsFull(now, context.settings.m_nMaxFileSize)) {
        ChannelStep step;
        if (ArchiveBeside(channel, context, strName, now))
            step.strPath = channel.Path();
        // A day's records belong in that day's file, also when the limit and
        // the change of date fall on one record.
        if (!channel.IsOfDay(now))
            step.strPath = TodaysFile(channel, context, strName, now);
        return step;
    }
    if (!channel.IsOfDay(now))
        return {TodaysFile(channel, context, strName, now)};
    if (channel.IsCheckDue(now, context.settings.m_nHeartMSecs) && !channel.CheckStillAtPath(now))
        return {TodaysFile(channel, context, strName, now), true};
    return {};
}

// The server-mode policy of the main and debug channels: a new file named
// after the time of day at the first record, at 10 MiB and at a change of
// date; nothing is archived and no banner is written.
#include "logs/policies.h"

#include "disk/diskpaths.h"
#include "format/logpaths.h"

namespace {

// The names of the channel's files of the reading's second, in the date
// directory of its day, which is made if missing.
SecondNames NamesOfSecond(const LogChannel& channel, const LogContext& context,
                          const QString& strName, const ClockReading& now, bool bFirst)
{
    const QString dir = DateDirPath(context.strLogRoot, now.strDate());
    CreateDir(dir);
    return TimedFileNames(dir, strName, now.strTime(), channel.Tag(), bFirst);
}

// The file a channel rolls over to. Names carry the time to the second: a
// file filled within its second is followed by the same name with a
// counter, not by itself. When every name of the second is a full file,
// the full file's own.
QString RolloverPath(const LogChannel& channel, const LogContext& context,
                     const QString& strName, const ClockReading& now)
{
    const auto usable = [&](const QString& path) {
        return path != channel.Path() && !HasReachedAt(path, context.settings.m_nMaxFileSize)
            ? NameTry::Taken
            : NameTry::Occupied;
    };
    QString path;
    if (TakeFirstFreeName(NamesOfSecond(channel, context, strName, now, false), usable, &path))
        return path;
    return channel.Path();
}

} // namespace

ChannelStep ServerPolicy::Steps(LogChannel& channel, const LogContext& context,
                                const QString& strName, const ClockReading& now)
{
    if (!channel.IsOpen())
        return {NamesOfSecond(channel, context, strName, now, true).At(0)};
    if (channel.HoldsFullFile(now)) {
        // A rollover in this second met the full file's own name: the file
        // takes every record of the second, with no other test.
        channel.PostponeCheck(now);
        return {};
    }
    if (channel.IsFull(now, context.settings.m_nMaxFileSize) || !channel.IsOfDay(now)) {
        channel.Close();
        ChannelStep step;
        step.strPath = RolloverPath(channel, context, strName, now);
        // Every name of this second is taken by a full file: the full file's
        // own name is reopened and held for the rest of the second.
        step.bHoldFullFile = step.strPath == channel.Path();
        return step;
    }
    if (channel.IsCheckDue(now, context.settings.m_nHeartMSecs) && !channel.CheckStillAtPath(now))
        return {NamesOfSecond(channel, context, strName, now, true).At(0)};
    return {};
}

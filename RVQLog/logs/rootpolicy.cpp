// The root policy of the error and operator channels: one file per log in
// the log root that collects the records of all days, archived and emptied
// at 10 MiB.
#include "logs/policies.h"

#include "format/logpaths.h"
#include "runtime/diagnostics.h"

namespace {

// The channel's own file in the log root.
QString OwnFile(const LogChannel& channel, const LogContext& context, const QString& strName)
{
    return RootFilePath(context.strLogRoot, strName, channel.Tag(), QString());
}

} // namespace

ChannelStep RootPolicy::Steps(LogChannel& channel, const LogContext& context,
                              const QString& strName, const ClockReading& now)
{
    if (!channel.IsOpen())
        return {OwnFile(channel, context, strName)};
    if (context.settings.m_bSharedRotation && !channel.FollowSharedFile())
        return {channel.Path()}; // archived by another process
    if (channel.IsFull(now, context.settings.m_nMaxFileSize)) {
        // The channel goes on in an empty file of the same name.
        const SecondNames archives =
            RootArchiveNames(context.strLogRoot, strName, channel.Tag(), now.strTime());
        if (!channel.Archive(archives, now, context.settings.m_bSharedRotation, context.settings.m_nMaxFileSize))
            return {};
        Diagnose("清空文件：", channel.Path());
        return {channel.Path()};
    }
    if (channel.IsCheckDue(now, context.settings.m_nHeartMSecs) && !channel.CheckStillAtPath(now))
        return {OwnFile(channel, context, strName)};
    return {};
}

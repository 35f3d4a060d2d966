// The server-mode policy of the main and debug channels: a new file named
// after the time of day at the first record, at 10 MiB and at a change of
// date; nothing is archived and no banner is written.
#include "logs/crvlog.h"

#include "disk/diskpaths.h"
#include "format/logpaths.h"
#include "format/recordformat.h"

int CRVLog::WriteServer(LogChannel& channel, const LogContext& context, const ClockReading& now,
                        int nLogType, std::string_view strLog)
{
    // The usual record: today's file, open and steady.
    if (channel.IsOfDay(now) && channel.IsSteady(now, context.nMaxFileSize, context.nHeartMSecs)) {
        channel.WriteRecord(now, LogTypePrefix(nLogType), strLog);
        return 1;
    }
    return WriteServerWithSteps(channel, context, now, nLogType, strLog);
}

int CRVLog::WriteServerWithSteps(LogChannel& channel, const LogContext& context,
                                 const ClockReading& now, int nLogType, std::string_view strLog)
{
    PrepareSteps(channel, context);
    const QString& strLogRoot = context.strLogRoot;
    const QString& tag = channel.Tag();
    QString strPath;
    bool bSameName = false;

    if (!channel.IsOpen()) {
        strPath = GetLogPath(strLogRoot, now.strDate(), now.strTime(), tag, true);
    } else if (channel.HoldsFullFile(now)) {
        // A rollover in this second met the full file's own name: the file
        // takes every record of the second, with no other test.
        channel.PostponeCheck(now);
    } else if (channel.IsFull(now, context.nMaxFileSize) || !channel.IsOfDay(now)) {
        channel.Close();
        strPath = RolloverPath(channel, context, now);
        // Every name of this second is taken by a full file: the full file's
        // own name is reopened and held for the rest of the second.
        bSameName = strPath == channel.Path();
    } else if (channel.IsCheckDue(now, context.nHeartMSecs) && !channel.CheckStillAtPath(now)) {
        strPath = GetLogPath(strLogRoot, now.strDate(), now.strTime(), tag, true);
    }

    if (!strPath.isEmpty()) {
        const bool bOpened = OpenChannel(channel, strLogRoot, strPath, now);
        if (bSameName)
            channel.HoldFullFile(now);
        if (!bOpened)
            return 0;
    }
    channel.WriteRecord(now, LogTypePrefix(nLogType), strLog);
    return 1;
}

QString CRVLog::RolloverPath(const LogChannel& channel, const LogContext& context,
                             const ClockReading& now)
{
    // Names carry the time to the second: a file filled within its second
    // is followed by the same name with a counter, not by itself.
    const QString date = now.strDate();
    const QString time = now.strTime();
    for (int counter = 0; counter <= gMaxCounter; ++counter) {
        const QString path =
            GetLogPath(context.strLogRoot, date, time, channel.Tag(), false, counter);
        if (path != channel.Path() && !HasReachedAt(path, context.nMaxFileSize))
            return path;
    }
    return channel.Path();
}

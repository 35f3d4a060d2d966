// The root policy of the error and operator channels: one file per log in
// the log root that collects the records of all days, archived and emptied
// at 10 MiB.
#include "logs/crvlog.h"

#include "runtime/diagnostics.h"
#include "format/recordformat.h"

int CRVLog::WriteRoot(LogChannel& channel, const LogContext& context, const ClockReading& now,
                      int nLogType, std::string_view strLog)
{
    // The usual record: the file open and steady (it serves every day).
    if (!context.bSharedRotation
        && channel.IsSteady(now, context.nMaxFileSize, context.nHeartMSecs)) {
        channel.WriteRecord(now, LogTypePrefix(nLogType), strLog);
        return 1;
    }
    return WriteRootWithSteps(channel, context, now, nLogType, strLog);
}

int CRVLog::WriteRootWithSteps(LogChannel& channel, const LogContext& context,
                               const ClockReading& now, int nLogType, std::string_view strLog)
{
    PrepareSteps(channel, context);
    const QString& strLogRoot = context.strLogRoot;
    QString strPath;

    if (!channel.IsOpen()) {
        strPath = GetRootPath(strLogRoot, channel.Tag(), QString());
    } else if (context.bSharedRotation && !channel.FollowSharedFile()) {
        strPath = channel.Path(); // archived by another process
    } else if (channel.IsFull(now, context.nMaxFileSize)) {
        // The channel goes on in an empty file of the same name.
        const QString time = now.strTime();
        const auto archiveName = [&](int counter) {
            return GetRootPath(strLogRoot, channel.Tag(), time, counter);
        };
        if (channel.Archive(archiveName, now, context.bSharedRotation, context.nMaxFileSize)) {
            Diagnose("清空文件：", channel.Path());
            strPath = channel.Path();
        }
    } else if (channel.IsCheckDue(now, context.nHeartMSecs) && !channel.CheckStillAtPath(now)) {
        strPath = GetRootPath(strLogRoot, channel.Tag(), QString());
    }

    if (!strPath.isEmpty() && !OpenChannel(channel, strLogRoot, strPath, now))
        return 0;
    channel.WriteRecord(now, LogTypePrefix(nLogType), strLog);
    return 1;
}

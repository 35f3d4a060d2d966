// The server-mode policy of the main and debug channels: a new file named
// after the time of day at the first record, at 10 MiB and at a change of
// date; nothing is archived and no banner is written.
#include "crvlog.h"

#include "rvqlog_p.h"

int CRVLog::WriteServer(LogChannel& channel, const QString& strLogRoot, int nLogType,
                        std::string_view strLog)
{
    const ClockReading now = m_clock.Read();
    const QString& tag = channel.Tag();
    QString strPath;
    bool bSameName = false;

    if (!channel.IsOpen()) {
        strPath = GetLogPath(strLogRoot, now.strDate(), now.strTime(), tag, true);
    } else if (channel.HoldsFullFile(now)) {
        // A rollover in this second met the full file's own name: the file
        // takes every record of the second, with no other test.
        channel.PostponeCheck(now);
    } else if (channel.IsFull(now) || !channel.IsOfDay(now)) {
        channel.Close();
        strPath = GetLogPath(strLogRoot, now.strDate(), now.strTime(), tag, false);
        // The full file's own name again (same second): it is reopened and
        // held for the rest of the second.
        bSameName = strPath == channel.Path();
    } else if (channel.IsCheckDue(now) && !channel.CheckStillAtPath(now)) {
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

// The server-mode writers of the main and debug channels: a new file named
// after the time of day at the first record, at 10 MiB and at a change of
// date; nothing is archived and no banner is written.
#include "crvlog.h"

#include "rvqlog_p.h"

int CRVLog::WriteCommLogServer(int nLogType, std::string_view strLog)
{
    return WriteServer(MainChannel(nLogType), strLog);
}

int CRVLog::WriteDebugLogServer(std::string_view strLog)
{
    return WriteServer(DebugChannel(), strLog);
}

int CRVLog::WriteServer(DatedChannel ch, std::string_view strLog)
{
    const ClockReading now = GetPCCurrentTime();
    const QLatin1String today(now.date, 10);
    bool bNeedOpen = false;
    bool bSameName = false;

    if (ch.file.IsOpen()) {
        if (KeepsFullFile(ch.nFullFileSecond, now)) {
            // A rollover in this second met the full file's own name: every
            // record of the second closes, reopens and appends to that same
            // file, which the open handle does without the reopen.
            ch.tCheck = now.msecsSinceEpoch;
        } else if (ch.file.HasReached(gFileMaxSize) || !SameDate(ch.strDay, now)) {
            ch.file.Close();
            bNeedOpen = true;
            const QString strPath = GetLogPath(now.strDate(), now.strTime(), ch.strTag, false);
            bSameName = strPath == ch.strPath;
            ch.strPath = strPath;
        } else if (now.msecsSinceEpoch - gLogHeartMSecs > ch.tCheck) {
            if (!ch.file.IsStillAtPath()) {
                bNeedOpen = true;
                ch.strPath = GetLogPath(now.strDate(), now.strTime(), ch.strTag, true);
            } else {
                ch.file.RefreshSize();
            }
            ch.tCheck = now.msecsSinceEpoch;
        }
    } else {
        bNeedOpen = true;
        ch.strPath = GetLogPath(now.strDate(), now.strTime(), ch.strTag, true);
    }

    if (bNeedOpen) {
        ch.tCheck = now.msecsSinceEpoch;
        ch.strDay = today;
        ch.nFullFileSecond = bSameName ? now.msecsSinceEpoch / 1000 : -1;
        if (!OpenChannelFile(ch.file, ch.strPath))
            return 0;
    }
    WriteString2File(ch.file, now, LogTypePrefix(ch.nLogType), strLog);
    return 1;
}

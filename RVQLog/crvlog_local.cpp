// The local-mode writer of the main and debug channels: one daily file per
// channel in the date directory, archived at 10 MiB.
#include "crvlog.h"

#include "rvqlog_p.h"

int CRVLog::WriteLocal(DatedChannel ch, std::string_view strLog)
{
    const ClockReading now = GetPCCurrentTime();
    const QLatin1String today(now.date, 10);
    bool bFirst = false;
    bool bNeedOpen = false;

    if (!ch.file.IsOpen()) {
        bFirst = true;
        bNeedOpen = true;
        ch.strPath = GetLogPath(now.strDate(), ch.strTag);
    } else if (!KeepsFullFile(ch.nFullFileSecond, now) && ch.file.HasReached(gFileMaxSize)) {
        // The archive lies beside the full file, in the directory of its day.
        if (ArchiveFile(ch.file, GetLogPath(ch.strDay, now.strTime(), ch.strTag, false)))
            bNeedOpen = true;
        else
            ch.nFullFileSecond = now.msecsSinceEpoch / 1000;
        // A day's records belong in that day's file, also when the limit and
        // the change of date fall on one record.
        if (!SameDate(ch.strDay, now)) {
            bNeedOpen = true;
            ch.strPath = GetLogPath(now.strDate(), ch.strTag);
        }
    } else if (!SameDate(ch.strDay, now)) {
        bNeedOpen = true;
        ch.strPath = GetLogPath(now.strDate(), ch.strTag);
    } else if (now.msecsSinceEpoch - gLogHeartMSecs > ch.tCheck) {
        // Checked on a record, not on a timer: the library runs no thread.
        if (!ch.file.IsStillAtPath()) {
            bFirst = true;
            bNeedOpen = true;
            ch.strPath = GetLogPath(now.strDate(), ch.strTag);
        } else {
            ch.file.RefreshSize();
        }
        ch.tCheck = now.msecsSinceEpoch;
    }

    if (bNeedOpen) {
        ch.tCheck = now.msecsSinceEpoch;
        ch.strDay = today;
        ch.nFullFileSecond = -1;
        if (!OpenChannelFile(ch.file, ch.strPath))
            return 0;
    }
    if (bFirst)
        WriteString2File(ch.file, now, std::string_view(), gszFirstChar);
    WriteString2File(ch.file, now, LogTypePrefix(ch.nLogType), strLog);
    return 1;
}

// The error and operator channels: one file per log in the log root that
// collects the records of all days, archived and emptied at 10 MiB.
#include "crvlog.h"

#include "diagnostics.h"
#include "rvqlog_p.h"

int CRVLog::WriteErrorLog(std::string_view strLog)
{
    return WriteRoot({m_fileError, m_strFilePathError, m_tCheckFileErrorLastTime,
                      m_nFullFileSecondError, ELT_Log_Error},
                     strLog);
}

int CRVLog::WriteOperatorLog(std::string_view strLog)
{
    return WriteRoot(
        {m_fileOperator, m_strFilePathOperator, m_tCheckFileOperatorLastTime,
         m_nFullFileSecondOperator, ELT_Log_Operator},
        strLog);
}

int CRVLog::WriteRoot(RootChannel ch, std::string_view strLog)
{
    const ClockReading now = GetPCCurrentTime();
    bool bNeedOpen = false;
    // The channel's file for an empty time, its archive name for a time.
    const auto pathFor = [this, &ch](const QString& strTime) {
        return ch.nLogType == ELT_Log_Error ? GetErrorPath(strTime) : GetOperatorPath(strTime);
    };

    if (!ch.file.IsOpen()) {
        bNeedOpen = true;
        ch.strPath = pathFor(QString());
    } else if (!KeepsFullFile(ch.nFullFileSecond, now) && ch.file.HasReached(gFileMaxSize)) {
        if (ArchiveFile(ch.file, pathFor(now.strTime()))) {
            Diagnose("清空文件：", ch.strPath);
            bNeedOpen = true;
        } else {
            ch.nFullFileSecond = now.msecsSinceEpoch / 1000;
        }
    } else if (now.msecsSinceEpoch - gLogHeartMSecs > ch.tCheck) {
        if (!ch.file.IsStillAtPath()) {
            bNeedOpen = true;
            ch.strPath = pathFor(QString());
        } else {
            ch.file.RefreshSize();
        }
        ch.tCheck = now.msecsSinceEpoch;
    }

    if (bNeedOpen) {
        ch.tCheck = now.msecsSinceEpoch;
        ch.nFullFileSecond = -1;
        if (!OpenChannelFile(ch.file, ch.strPath))
            return 0;
    }
    WriteString2File(ch.file, now, LogTypePrefix(ch.nLogType), strLog);
    return 1;
}

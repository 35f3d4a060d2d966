#include "logs/crvlog.h"

#include "runtime/diagnostics.h"
#include "disk/diskpaths.h"
#include "format/logpaths.h"

#include <QFile>

CRVLog::CRVLog()
    : m_strLogName(QStringLiteral("RV"))
    , m_nServerLog(0)
    , m_nMergeDebugLog(1)
    , m_channelLog(QString())
    , m_channelDebug(QStringLiteral("Debug"))
    , m_channelError(QStringLiteral("Error"))
    , m_channelOperator(QStringLiteral("Operator"))
{
    m_baLogName = m_strLogName.toUtf8();
}

int CRVLog::Initial(const QString& strLogName, int nServerLog, int nMergeDebugLog)
{
    m_strLogName = strLogName;
    m_baLogName = strLogName.toUtf8();
    m_bNameMakesFiles = NameMakesFiles(strLogName);
    m_nServerLog = nServerLog;
    m_nMergeDebugLog = nMergeDebugLog;
    return 1;
}

int CRVLog::WriteLog(const LogContext& context, const ClockReading& now, int nLogType,
                     std::string_view strLog)
{
    // Debug records are dropped unless Debug is on, and have a channel of
    // their own unless they are merged into the main file. Every other
    // record goes to the main file (one call, so the usual record's path is
    // inlined), errors and operations to their root file too.
    if (m_nInterruptedLost.load(std::memory_order_relaxed) != 0)
        TakeInterruptedLost(now);
    if (nLogType == ELT_Log_Debug && !WantsMainFileForDebug(context))
        return WriteDebugLog(context, now, strLog);
    WriteCommLog(context, now, nLogType, strLog);
    if (nLogType == ELT_Log_Error)
        WriteRoot(m_channelError, context, now, nLogType, strLog);
    else if (nLogType == ELT_Log_Operator)
        WriteRoot(m_channelOperator, context, now, nLogType, strLog);
    return 1;
}

void CRVLog::TakeInterruptedLost(const ClockReading& now)
{
    for (int lost = m_nInterruptedLost.exchange(0, std::memory_order_relaxed); lost > 0; --lost)
        m_channelLog.CountLost(now);
}

int CRVLog::Release()
{
    m_channelDebug.Close();
    m_channelLog.Close();
    m_channelError.Close();
    m_channelOperator.Close();
    return 1;
}

bool CRVLog::WantsMainFileForDebug(const LogContext& context) const
{
    return context.bDebug && m_nMergeDebugLog != 0;
}

int CRVLog::WriteDebugLog(const LogContext& context, const ClockReading& now,
                          std::string_view strLog)
{
    if (!context.bDebug)
        return 1;
    if (m_nServerLog != 0)
        return WriteServer(m_channelDebug, context, now, ELT_Log_Debug, strLog);
    return WriteLocal(m_channelDebug, context, now, ELT_Log_Debug, strLog);
}

int CRVLog::WriteCommLog(const LogContext& context, const ClockReading& now, int nLogType,
                         std::string_view strLog)
{
    if (m_nServerLog != 0)
        return WriteServer(m_channelLog, context, now, nLogType, strLog);
    return WriteLocal(m_channelLog, context, now, nLogType, strLog);
}

bool CRVLog::OpenChannel(LogChannel& channel, const QString& strLogRoot, const QString& strPath,
                         const ClockReading& now)
{
    // A name that cannot make files is refused before anything is created;
    // its channels stay closed, so every record tries again.
    if (!m_bNameMakesFiles || !channel.Open(strLogRoot, strPath, now)) {
        channel.CountLost(now);
        Diagnose("文件打开失败：", strPath);
        return false;
    }
    return true;
}

QString CRVLog::GetLogPath(const QString& strLogRoot, const QString& strDate,
                           const QString& strTag)
{
    const QString dir = DateDirPath(strLogRoot, strDate);
    CreateDir(dir);
    const QString path = DailyFilePath(dir, m_strLogName, strTag);
    Diagnose("日志路径：", path);
    return path;
}

QString CRVLog::GetLogPath(const QString& strLogRoot, const QString& strDate,
                           const QString& strTime, const QString& strTag, bool bFirst,
                           int nCounter)
{
    const QString dir = DateDirPath(strLogRoot, strDate);
    CreateDir(dir);
    return TimedFilePath(dir, m_strLogName, strTime, strTag, bFirst, nCounter);
}

QString CRVLog::GetRootPath(const QString& strLogRoot, const QString& strKind,
                            const QString& strTime, int nCounter)
{
    return RootFilePath(strLogRoot, m_strLogName, strKind, strTime, nCounter);
}

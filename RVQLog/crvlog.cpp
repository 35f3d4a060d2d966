#include "crvlog.h"

#include "crvapp.h"
#include "logpaths.h"
#include "diagnostics.h"
#include "rvqlog_p.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

CRVLog::CRVLog()
    : m_strLogName(QStringLiteral("RV"))
    , m_nServerLog(0)
    , m_nMergeDebugLog(1)
{
    const qint64 now = CurrentMSecsSinceEpoch();
    m_tCheckFileLogLastTime = now;
    m_tCheckFileDebugLastTime = now;
    m_tCheckFileErrorLastTime = now;
    m_tCheckFileOperatorLastTime = now;
    m_baLogName = m_strLogName.toUtf8();
}

int CRVLog::Initial(const QString& strLogName, int nServerLog, int nMergeDebugLog)
{
    m_strLogName = strLogName;
    m_baLogName = strLogName.toUtf8();
    m_nServerLog = nServerLog;
    m_nMergeDebugLog = nMergeDebugLog;
    return 1;
}

bool CRVLog::HasName(std::string_view szName) const
{
    return std::string_view(m_baLogName.constData(), size_t(m_baLogName.size())) == szName;
}

int CRVLog::WriteLog(int nLogType, std::string_view strLog)
{
    // The text is never rewritten in place here, so the error and operator
    // channels get the caller's text without the main channel's prefix.
    switch (nLogType) {
    case ELT_Log_Debug:
        WriteDebugLog(strLog);
        break;
    case ELT_Log_Error:
        WriteCommLog(nLogType, strLog);
        WriteErrorLog(strLog);
        break;
    case ELT_Log_Operator:
        WriteCommLog(nLogType, strLog);
        WriteOperatorLog(strLog);
        break;
    default:
        WriteCommLog(nLogType, strLog);
        break;
    }
    return 1;
}

int CRVLog::Release()
{
    m_fileDebug.Close();
    m_fileLog.Close();
    m_fileError.Close();
    m_fileOperator.Close();
    return 1;
}

int CRVLog::WriteDebugLog(std::string_view strLog)
{
    if (theApp.m_nDebug.load(std::memory_order_relaxed) <= 0)
        return 1;
    if (m_nMergeDebugLog != 0)
        return WriteCommLog(ELT_Log_Debug, strLog);
    if (m_nServerLog != 0)
        return WriteDebugLogServer(strLog);
    return WriteLocal(DebugChannel(), strLog);
}

int CRVLog::WriteCommLog(int nLogType, std::string_view strLog)
{
    if (m_nServerLog != 0)
        return WriteCommLogServer(nLogType, strLog);
    return WriteLocal(MainChannel(nLogType), strLog);
}

CRVLog::DatedChannel CRVLog::MainChannel(int nLogType)
{
    static const QString noTag;
    return {m_fileLog, m_strFilePathLog, m_strLogDay, m_tCheckFileLogLastTime,
            m_nFullFileSecondLog, noTag, nLogType};
}

CRVLog::DatedChannel CRVLog::DebugChannel()
{
    static const QString tag = QStringLiteral("Debug");
    return {m_fileDebug, m_strFilePathDebug, m_strDebugDay, m_tCheckFileDebugLastTime,
            m_nFullFileSecondDebug, tag, ELT_Log_Debug};
}

bool CRVLog::OpenChannelFile(LogFile& file, const QString& strPath)
{
    file.SetFileName(strPath);
    // A name is used verbatim in file names; one with a "/" in it would
    // reach outside the log root, so it never gets a file.
    if (m_strLogName.contains(QLatin1Char('/')) || !file.Open(LogFile::ChannelFile)) {
        Diagnose("文件打开失败：", strPath);
        return false;
    }
    return true;
}

bool CRVLog::ArchiveFile(LogFile& file, const QString& strArchivePath)
{
    // A rename that refuses to replace: it needs no free space, takes no
    // time under the lock and never overwrites an earlier archive. On any
    // failure the full file stays open and keeps the records.
    if (!file.IsStillAtPath()) {
        // The full file has left its path (deleted, or moved and replaced):
        // there is nothing of ours to archive, and renaming would either
        // fail for ever, sending every record into the deleted file, or
        // archive a file that is not ours. The path is opened afresh.
        file.Close();
        return true;
    }
    const QByteArray from = QFile::encodeName(file.FileName());
    const QByteArray to = QFile::encodeName(strArchivePath);
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without renameat2 flags: link refuses to replace too.
        rc = ::link(from.constData(), to.constData());
        if (rc == 0)
            ::unlink(from.constData());
    }
    if (rc != 0) {
        Diagnose("文件归档失败：", strArchivePath);
        return false;
    }
    file.Close();
    return true;
}

bool CRVLog::KeepsFullFile(qint64 nFullFileSecond, const ClockReading& now)
{
    // Until the next second the full file keeps taking the records: each
    // retry would cost a size query and a rename or a reopen per record.
    return nFullFileSecond >= 0 && now.msecsSinceEpoch / 1000 == nFullFileSecond;
}

ClockReading CRVLog::GetPCCurrentTime()
{
    return m_clock.Read();
}

QString CRVLog::GetLogPath(const QString& strDate, const QString& strTag)
{
    const QString dir = DateDirPath(theApp.m_strLogDir, strDate);
    CreateDir(dir);
    const QString path = DailyFilePath(dir, m_strLogName, strTag);
    Diagnose("日志路径：", path);
    return path;
}

QString CRVLog::GetLogPath(const QString& strDate, const QString& strTime, const QString& strTag,
                           bool bFirst)
{
    const QString dir = DateDirPath(theApp.m_strLogDir, strDate);
    CreateDir(dir);
    return TimedFilePath(dir, m_strLogName, strTime, strTag, bFirst);
}

QString CRVLog::GetErrorPath(const QString& strTime)
{
    static const QString kind = QStringLiteral("Error");
    return RootFilePath(theApp.m_strLogDir, m_strLogName, kind, strTime);
}

QString CRVLog::GetOperatorPath(const QString& strTime)
{
    static const QString kind = QStringLiteral("Operator");
    return RootFilePath(theApp.m_strLogDir, m_strLogName, kind, strTime);
}

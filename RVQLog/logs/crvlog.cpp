#include "logs/crvlog.h"

#include "format/logpaths.h"
#include "format/recordformat.h"
#include "logs/policies.h"
#include "runtime/cancellation.h"
#include "runtime/diagnostics.h"

#include <cstdlib>
#include <cstring>

namespace {

// RVQLOG_BANNER=new: a run's first record opens with a banner only a file
// that is empty, so that a program run once per record (a shell script
// calling "rvqlog write") does not put a banner before each one. Read at
// each opening, which is rare: the tool sets it after the library loaded.
bool BannerOnlyInNewFiles()
{
    const char* value = std::getenv("RVQLOG_BANNER");
    return value && std::strcmp(value, "new") == 0;
}

} // namespace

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
    m_nameMatch.Assign(m_baLogName);
}

int CRVLog::Initial(const QString& strLogName, int nServerLog, int nMergeDebugLog)
{
    m_strLogName = strLogName;
    m_baLogName = strLogName.toUtf8();
    m_nameMatch.Assign(m_baLogName);
    m_bNameMakesFiles = NameMakesFiles(strLogName);
    m_nServerLog = nServerLog;
    m_nMergeDebugLog = nMergeDebugLog;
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

int CRVLog::WriteDebugLog(const LogContext& context, const ClockReading& now,
                          std::string_view strLog)
{
    if (!context.IsDebugOn())
        return 1;
    if (m_nServerLog != 0)
        return WriteTo<ServerPolicy>(m_channelDebug, context, now, ELT_Log_Debug, strLog);
    return WriteTo<LocalPolicy>(m_channelDebug, context, now, ELT_Log_Debug, strLog);
}

int CRVLog::WriteWithSteps(PolicySteps steps, LogChannel& channel, const LogContext& context,
                           const ClockReading& now, int nLogType, std::string_view strLog)
{
    // Opens, closes, moves and syncs: cancellation held off for them.
    HoldOffCancellation();
    // Before the steps, which may close the file: whether it syncs first.
    channel.SetSyncOnClose(context.settings.m_durability != Durability::Off);
    const ChannelStep step = steps(channel, context, m_strLogName, now);
    if (!step.strPath.isEmpty()) {
        const bool bOpened = OpenChannel(channel, context.strLogRoot, step.strPath, now);
        if (step.bHoldFullFile)
            channel.HoldFullFile(now);
        if (!bOpened)
            return 0;
    }
    if (step.bBanner && (channel.IsEmpty() || !BannerOnlyInNewFiles()))
        channel.WriteBanner(now);
    channel.WriteRecord(now, LogTypePrefix(nLogType), strLog);
    return 1;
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

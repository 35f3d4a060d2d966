/*
 * Keeps one log file open for a tag and hands its records to WriteString2File. The caller asks
 * whether the file is full or its check is due, and archives or reopens it accordingly. Open sets
 * path and day, and resets the check time and the hold a failed Archive leaves.
 */
#include "channel.h"

#include "rvqlog_p.h"

LogChannel::LogChannel(const QString& strTag)
    : m_strTag(strTag)
    , m_tCheck(CurrentMSecsSinceEpoch())
{
}

bool LogChannel::IsFull(const ClockReading& now)
{
    return !HoldsFullFile(now) && m_file.HasReached(gFileMaxSize);
}

bool LogChannel::HoldsFullFile(const ClockReading& now) const
{
    // Until the next second a held full file keeps taking the records: each
    // retry would cost a size query and a rename or a reopen per record.
    return m_nFullFileSecond >= 0 && now.msecsSinceEpoch / 1000 == m_nFullFileSecond;
}

void LogChannel::HoldFullFile(const ClockReading& now)
{
    // The hold ends with the clock second, not after 1000 ms: set at 5999 it keeps 5 and is over
    // at 6000.
    m_nFullFileSecond = now.msecsSinceEpoch / 1000;
}

bool LogChannel::Archive(const QString& strArchivePath, const ClockReading& now)
{
    if (m_file.MoveTo(strArchivePath))
        return true;
    Diagnose("文件归档失败：", strArchivePath);
    HoldFullFile(now);
    return false;
}

bool LogChannel::IsCheckDue(const ClockReading& now) const
{
    return IsHeartBeatDue(now.msecsSinceEpoch, m_tCheck, gLogHeartMSecs);
}

bool LogChannel::CheckStillAtPath(const ClockReading& now)
{
    // Set before the test, so a file found missing also restarts the interval.
    m_tCheck = now.msecsSinceEpoch;
    if (!m_file.IsStillAtPath())
        return false;
    m_file.RefreshSize();
    return true;
}

bool LogChannel::Open(const QString& strLogRoot, const QString& strPath, const ClockReading& now)
{
    m_strPath = strPath;
    m_strDay = QString::fromLatin1(now.date, 10);
    m_tCheck = now.msecsSinceEpoch;
    // Negative means no hold, so IsFull measures the newly opened file at once.
    m_nFullFileSecond = -1;
    m_file.SetFileName(strPath, strPath.startsWith(strLogRoot) ? strLogRoot.size() : -1);
    return m_file.Open(LogFile::ChannelFile);
}

void LogChannel::WriteBanner(const ClockReading& now)
{
    WriteString2File(m_file, now, std::string_view(), gszFirstChar);
}

void LogChannel::WriteRecord(const ClockReading& now, std::string_view prefix,
                             std::string_view text)
{
    WriteString2File(m_file, now, prefix, text);
}

#include "logs/channel.h"

#include "runtime/cancellation.h"
#include "runtime/diagnostics.h"
#include "format/logpaths.h"
#include "format/recordformat.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

LogChannel::LogChannel(const QString& strTag)
    : m_strTag(strTag)
    , m_tCheck(0) // set at every open, before any test looks at it
{
}

bool LogChannel::IsFull(const ClockReading& now, qint64 nLimit)
{
    return !HoldsFullFile(now) && m_file.HasReached(nLimit);
}

bool LogChannel::HoldsFullFile(const ClockReading& now) const
{
    // Until the next second a held full file keeps taking the records: each
    // retry would cost a size query and a rename or a reopen per record.
    return m_nFullFileSecond >= 0 && now.msecsSinceEpoch / 1000 == m_nFullFileSecond;
}

void LogChannel::HoldFullFile(const ClockReading& now)
{
    m_nFullFileSecond = now.msecsSinceEpoch / 1000;
}

namespace {

// How long an archive step of a shared file waits for another process's
// lock on it: far longer than another writer's step holds it.
constexpr int kSharedLockWaitMSecs = 20;

} // namespace

bool LogChannel::Archive(const SecondNames& names, const ClockReading& now, bool bShared,
                         qint64 nLimit)
{
    if (bShared) {
        // Not had within the bound: the file stays full and takes the
        // records for the rest of the second, and a later record tries
        // again. Waiting longer would let any reader of the file stop
        // every writer, their fork() and their exit.
        if (!m_file.TryLockExclusive(kSharedLockWaitMSecs)) {
            Diagnose("文件归档失败：", m_strPath);
            HoldFullFile(now);
            return false;
        }
        if (!m_file.IsStillAtPath() || m_file.RefreshSize() < nLimit) {
            m_file.Close(); // archived by another process meanwhile
            return true;
        }
    }
    // Names carry the time to the second; a file filled faster than that
    // takes a counter instead of growing past the limit until the second
    // is over.
    QString path;
    const auto moveTo = [this](const QString& name) {
        if (m_file.MoveTo(name))
            return NameTry::Taken;
        return errno == EEXIST ? NameTry::Occupied : NameTry::GiveUp;
    };
    if (TakeFirstFreeName(names, moveTo, &path))
        return true;
    if (bShared)
        m_file.Unlock();
    Diagnose("文件归档失败：", path);
    HoldFullFile(now);
    return false;
}

bool LogChannel::CheckStillAtPath(const ClockReading& now)
{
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
    m_nDay = now.day;
    m_tCheck = now.msecsSinceEpoch;
    m_nFullFileSecond = -1;
    m_file.SetFileName(strPath, strPath.startsWith(strLogRoot) ? strLogRoot.size() : -1);
    return m_file.Open(LogFile::ChannelFile);
}

void LogChannel::WriteBanner(const ClockReading& now)
{
    // Not a record: a lost banner is not counted.
    WriteString2File(m_file, now, TypePrefix(), gszFirstChar, 0);
}

void LogChannel::CountLost(const ClockReading& now)
{
    if (!m_bLostSinceKept) {
        memcpy(m_szLostSince, now.stamp, sizeof m_szLostSince);
        m_bLostSinceKept = true;
    }
    ++m_nLost;
}

bool LogChannel::WriteLossLine(const ClockReading& now)
{
    HoldOffCancellation();
    // Lines the file lost were found by the record that lost them; the
    // first one it is told of is this record.
    if (!m_bLostSinceKept) {
        memcpy(m_szLostSince, now.stamp, sizeof m_szLostSince);
        m_bLostSinceKept = true;
    }
    const qint64 lost = m_nLost + m_file.TakeLostLines();
    m_nLost = 0;
    if (lost == 0)
        return true;
    // With the error prefix, so that a reader of the file sees the gap.
    // Lost, the line counts as the records it reports: the file's count
    // then holds them again, and the next line reports them all. In a
    // batch the line is only gathered, and the batch's write counts it so.
    const QByteArray text = LossText(lost, m_szLostSince);
    if (!WriteString2File(m_file, now, LogTypePrefix(ELT_Log_Error),
                          std::string_view(text.constData(), size_t(text.size())), lost))
        return false;
    m_bLostSinceKept = false;
    return true;
}

// Upkeep of the log tree while the host runs, found due by records: the
// retention pass again at a new day (RetentionOnDateChange) and the disk
// caps (LogMaxMB, MinFreeMB). The writer that finds one due holds the
// registry lock, taken with tryLock, so the other writers go on meanwhile.
// The retention pass runs there; the caps walk, which reads every file of
// the tree, is handed to the upkeep's thread and runs with no lock held,
// so that no record, registration or fork() waits for it.
#include "crvapp.h"

#include "disk/inuse.h"
#include "runtime/cancellation.h"
#include "format/clock.h"
#include "rvqlog_p.h"

#include <QDateTime>

#include <algorithm>

void CRVApp::RetainIfNewDay(qint64 nNow)
{
    // One comparison per record until the next local midnight.
    if (nNow < m_tNextDayMSecs.load(std::memory_order_relaxed))
        return;
    HoldOffCancellation();
    if (!m_mutexApp.tryLock())
        return;
    // Asked again under the lock: another writer may have run it. Only a
    // date later than the last pass's counts, so a clock set back across
    // midnight never runs a second pass on one day. The day and the pass's
    // cut-off come from the same reading, so that they cannot straddle
    // midnight.
    if (nNow >= m_tNextDayMSecs.load(std::memory_order_relaxed)) {
        const QString today = QDateTime::fromMSecsSinceEpoch(nNow).toString(QStringLiteral("yyyy-MM-dd"));
        if (today > m_strHasDeleteLogDate)
            DeleteLog(nNow);
        ScheduleNextDayPass(nNow);
    }
    m_mutexApp.unlock();
}

void CRVApp::ScheduleNextDayPass(qint64 now)
{
    const QDate next = QDate::fromString(m_strHasDeleteLogDate, QStringLiteral("yyyy-MM-dd")).addDays(1);
    QDateTime midnight(next, QTime(0, 0));
    // A zone whose clocks skip midnight for daylight saving time.
    if (!midnight.isValid())
        midnight = QDateTime(next, QTime(1, 0));
    // Never within the next second: a boundary already past would have
    // every record take the lock.
    m_tNextDayMSecs.store(std::max(midnight.toMSecsSinceEpoch(), now + 1000),
                          std::memory_order_relaxed);
}

void CRVApp::EnforceCapsIfDue(qint64 now)
{
    const Settings& settings = Current();
    if (!settings.m_caps.IsOn() || m_strLogDir.isEmpty())
        return;
    // The interval of the file checks (HeartSecond).
    if (m_tCapCheck >= 0
        && !IsHeartBeatDue(now, m_tCapCheck, settings.m_nHeartMSecs))
        return;
    m_tCapCheck = now;
    m_upkeep.Request(now);
}

void CRVApp::WalkCaps(qint64 now, const std::atomic<bool>& stop) const
{
    // The log root is set once and never changes; a settings object is
    // never changed and stays until the registry goes, after this thread.
    const QString root = LogRoot();
    const Settings& settings = Current();
    const DiskCaps caps = settings.m_caps;
    QDateTime localNow;
    {
        const ForkFence fence; // the C library's time zone lock
        localNow = QDateTime::fromMSecsSinceEpoch(now);
    }
    EnforceDiskCaps(root, caps, localNow, InUseWindowMSecs(settings.m_nHeartMSecs), &stop);
}

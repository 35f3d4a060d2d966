#include "upkeep/diskcaps.h"

#include "disk/inuse.h"

#include "runtime/diagnostics.h"
#include "format/logpaths.h"
#include "upkeep/upkeepworker.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// An entry the pass may delete, with what it counts for.
struct Deletable {
    QByteArray name;
    bool isDirectory = false;
    qint64 bytes = 0;
    // "yyyy-MM-dd hh:mm:ss.zzz" of its newest record, local time; a date
    // directory's is "yyyy-MM-dd 24", after every moment of its day.
    QString newest;
};

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// A diagnostic from the walk: the host's message handler may take locks
// of its own.
void Report(const char* szPrefix, const QString& strDetail)
{
    const ForkFence fence;
    Diagnose(szPrefix, strDetail);
}

QString LocalTimeOf(const struct timespec& t)
{
    const qint64 ms = qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
    const ForkFence fence; // the C library's time zone lock
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// The space an unprivileged writer may still fill; unknown counts as plenty.
qint64 FreeBytes(int fd)
{
    struct statvfs vfs;
    if (::fstatvfs(fd, &vfs) != 0)
        return std::numeric_limits<qint64>::max();
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

struct Inventory {
    qint64 totalBytes = 0;     // everything counted, kept entries included
    QList<Deletable> oldFirst; // what may go, oldest first
};

void AddDateDirectory(int rootFd, const QByteArray& name, const QString& today,
                      const Boundary& boundary, Inventory& inv)
{
    const TreeUsage usage = MeasureTreeAt(rootFd, name.constData(), boundary, InUseTest());
    if (!usage.isDirectory)
        return;
    inv.totalBytes += usage.bytes;
    const QString date = QFile::decodeName(name);
    if (date < today)
        inv.oldFirst.append({name, true, usage.bytes, date + QStringLiteral(" 24")});
}

void AddRootArchive(int rootFd, const QByteArray& name, const QString& today, Inventory& inv)
{
    struct stat st;
    if (::fstatat(rootFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(st.st_mode))
        return;
    inv.totalBytes += st.st_size;
    const QString newest = LocalTimeOf(st.st_mtim);
    if (newest.left(10) < today)
        inv.oldFirst.append({name, false, st.st_size, newest});
}

bool IsStopped(const std::atomic<bool>* pStop)
{
    return pStop && pStop->load(std::memory_order_relaxed);
}

// Looked at before each entry of the log root and each deletion, so that
// a walk told to stop ends within one entry.
bool GoesOn(const std::atomic<bool>* pStop)
{
    if (gCapsWalkStepHook)
        gCapsWalkStepHook();
    return !IsStopped(pStop);
}

Inventory TakeInventory(int rootFd, const QString& today, const std::atomic<bool>* pStop)
{
    Inventory inv;
    const Boundary boundary = BoundaryOf(rootFd);
    for (const QByteArray& name : ListNames(rootFd)) {
        if (!GoesOn(pStop))
            return inv;
        const QString decoded = QFile::decodeName(name);
        if (IsDate(decoded))
            AddDateDirectory(rootFd, name, today, boundary, inv);
        else if (IsRootArchiveName(decoded))
            AddRootArchive(rootFd, name, today, inv);
    }
    std::stable_sort(inv.oldFirst.begin(), inv.oldFirst.end(),
                     [](const Deletable& a, const Deletable& b) { return a.newest < b.newest; });
    return inv;
}

// Asked only of the entries about to go, just before they go: testing
// each file for other openers costs more than measuring it.
bool IsEntryInUse(int rootFd, const Deletable& entry, const InUseTest& inUse, bool* unknown)
{
    if (entry.isDirectory) {
        const TreeUsage usage = MeasureTreeAt(rootFd, entry.name.constData(), BoundaryOf(rootFd), inUse);
        *unknown |= usage.inUseUnknown;
        return usage.holdsFileInUse;
    }
    struct stat st;
    return ::fstatat(rootFd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && inUse.IsInUse(rootFd, entry.name.constData(), st, unknown);
}

// Deletes one entry; the bytes it no longer holds.
qint64 DeleteEntry(int rootFd, const Deletable& entry)
{
    if (!entry.isDirectory)
        return ::unlinkat(rootFd, entry.name.constData(), 0) == 0 ? entry.bytes : 0;
    const Boundary boundary = BoundaryOf(rootFd);
    RemoveTreeAt(rootFd, entry.name.constData(), boundary);
    // What stays (a hidden file, a mount, a file made meanwhile) still counts.
    const TreeUsage left = MeasureTreeAt(rootFd, entry.name.constData(), boundary, InUseTest());
    return entry.bytes - left.bytes;
}

} // namespace

void (*gCapsWalkStepHook)() = nullptr;

bool IsOverCaps(const DiskCaps& caps, qint64 totalBytes, qint64 freeBytes)
{
    return (caps.maxBytes > 0 && totalBytes > caps.maxBytes)
        || (caps.minFreeBytes > 0 && freeBytes < caps.minFreeBytes);
}

void EnforceDiskCaps(const QString& strLogRoot, const DiskCaps& caps, const QDateTime& now,
                     qint64 nInUseMSecs, const std::atomic<bool>* pStop)
{
    if (!caps.IsOn() || strLogRoot.isEmpty())
        return;
    FileIdSet openFiles;
    if (!OpenFilesOfProcess(&openFiles)) {
        Report("无法列出打开的文件，未按空间上限删除：", QStringLiteral("/proc/self/fd"));
        return;
    }
    const int rootFd = OpenDirectory(QFile::encodeName(strLogRoot));
    if (rootFd < 0)
        return;
    QString today;
    {
        const ForkFence fence; // the C library's time zone lock
        today = now.toString(kDateFormat);
    }
    Inventory inv = TakeInventory(rootFd, today, pStop);
    const InUseTest inUse(openFiles, now.toMSecsSinceEpoch(), nInUseMSecs);
    bool inUseUnknown = false;
    qint64 freeBytes = FreeBytes(rootFd);
    for (const Deletable& entry : qAsConst(inv.oldFirst)) {
        if (!IsOverCaps(caps, inv.totalBytes, freeBytes) || !GoesOn(pStop))
            break;
        if (IsEntryInUse(rootFd, entry, inUse, &inUseUnknown))
            continue;
        inv.totalBytes -= DeleteEntry(rootFd, entry);
        Report("超出日志空间上限，删除：", QFile::decodeName(entry.name));
        freeBytes = FreeBytes(rootFd);
    }
    if (IsStopped(pStop)) {
        ::close(rootFd);
        return;
    }
    if (inUseUnknown)
        Report("无法得知文件是否被其他进程打开，只按修改时间判断：", strLogRoot);
    if (IsOverCaps(caps, inv.totalBytes, freeBytes))
        Report("超出日志空间上限，已无可删除：", strLogRoot);
    ::close(rootFd);
}

// The retention pass: date directories older than the retention period are
// deleted once per load, at the first registration, and with
// RetentionOnDateChange=1 again at the first record of each new day.
//
// The log root and its date directories can be written by every user, who
// can swap anything below them for a link at any moment. So nothing is
// deleted by path: every directory is opened without following a link,
// and its entries are examined and removed relative to that descriptor
// (fstatat, unlinkat), so a name is never looked up twice. Nothing on
// another file system or mount is entered (dirtree.cpp).
//
// Another host on the tree may live in another time zone: its current day
// can be older than our cut-off. A directory holding a file in use
// (inuse.h) stays for a later pass.
#include "crvapp.h"

#include "runtime/diagnostics.h"
#include "disk/dirtree.h"
#include "disk/inuse.h"
#include "format/logpaths.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int CRVApp::DeleteLog(qint64 nNow)
{
    const int nLogSaveDay = Current().m_nLogSaveDay < 1 ? 180 : Current().m_nLogSaveDay;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nNow);
    const QString fmt = QStringLiteral("yyyy-MM-dd");
    m_strHasDeleteLogDate = now.toString(fmt);
    Diagnose("删除日志时间：", m_strHasDeleteLogDate);
    const QString strDateMin = now.addDays(-nLogSaveDay).toString(fmt);
    Diagnose("比这个日期小的，全部删掉：", strDateMin);

    if (m_strLogDir.isEmpty())
        return 0;
    const int rootFd = OpenDirectory(QFile::encodeName(m_strLogDir));
    if (rootFd < 0)
        return 0;
    const Boundary boundary = BoundaryOf(rootFd);
    // Unlisted, this process's files are still found open by the lease test.
    FileIdSet ownOpenFiles;
    OpenFilesOfProcess(&ownOpenFiles);
    const InUseTest inUse(ownOpenFiles, nNow, InUseWindowMSecs(Current().m_nHeartMSecs));
    bool inUseUnknown = false;
    const QList<QByteArray> names = ListNames(rootFd);
    for (const QByteArray& entry : names) {
        const QString name = QFile::decodeName(entry);
        // A file or a link of that name is no date directory: opening it
        // as a directory without following links fails, and it stays.
        if (!IsDate(name) || name >= strDateMin)
            continue;
        const TreeUsage usage = MeasureTreeAt(rootFd, entry.constData(), boundary, inUse);
        inUseUnknown |= usage.inUseUnknown;
        if (!usage.holdsFileInUse)
            RemoveTreeAt(rootFd, entry.constData(), boundary);
    }
    ::close(rootFd);
    if (inUseUnknown)
        Diagnose("无法得知文件是否被其他进程打开，只按修改时间判断：", m_strLogDir);
    return 1;
}

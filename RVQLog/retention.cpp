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
#include "crvapp.h"

#include "dirtree.h"
#include "rvqlog_p.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool isDigitStr(const QString& src)
{
    const QByteArray latin = src.toLatin1();
    for (char c : latin) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool IsDate(const QString& strDate)
{
    if (strDate.size() != 10)
        return false;
    if (strDate.at(4) != QLatin1Char('-') || strDate.at(7) != QLatin1Char('-'))
        return false;
    return isDigitStr(strDate.left(4)) && isDigitStr(strDate.mid(5, 2))
        && isDigitStr(strDate.right(2));
}

bool DeleteDirectory(const QString& path)
{
    if (path.isEmpty())
        return false;
    QByteArray bytes = QFile::encodeName(path);
    while (bytes.size() > 1 && bytes.endsWith('/'))
        bytes.chop(1);
    const int slash = bytes.lastIndexOf('/');
    const QByteArray name = bytes.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/")
                                                                      : bytes.left(slash);
    const int parentFd = OpenDirectory(parent);
    if (parentFd < 0)
        return true; // no parent, so nothing at path
    bool result = true;
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) {
            result = RemoveTreeAt(parentFd, name.constData(), BoundaryOf(parentFd));
        } else if (S_ISLNK(st.st_mode)) {
            // Never deleted through a link; a link to anything else is
            // no directory at path.
            struct stat target;
            result = !(::fstatat(parentFd, name.constData(), &target, 0) == 0
                       && S_ISDIR(target.st_mode));
        }
    }
    ::close(parentFd);
    return result;
}

int CRVApp::DeleteLog()
{
    if (m_nLogSaveDay < 1)
        m_nLogSaveDay = 180;
    const QDateTime now = QDateTime::currentDateTime();
    const QString fmt = QStringLiteral("yyyy-MM-dd");
    m_strHasDeleteLogDate = now.toString(fmt);
    Diagnose("删除日志时间：", m_strHasDeleteLogDate);
    const QString strDateMin = now.addDays(-m_nLogSaveDay).toString(fmt);
    Diagnose("比这个日期小的，全部删掉：", strDateMin);

    if (m_strLogDir.isEmpty())
        return 0;
    const int rootFd = OpenDirectory(QFile::encodeName(m_strLogDir));
    if (rootFd < 0)
        return 0;
    const Boundary boundary = BoundaryOf(rootFd);
    const QList<QByteArray> names = ListNames(rootFd);
    for (const QByteArray& entry : names) {
        const QString name = QFile::decodeName(entry);
        // A file or a link of that name is no date directory: opening it
        // as a directory without following links fails, and it stays.
        if (IsDate(name) && name < strDateMin)
            RemoveTreeAt(rootFd, entry.constData(), boundary);
    }
    ::close(rootFd);
    return 1;
}

// The retention pass: date directories older than the retention period are
// deleted, once per load, at the first registration.
#include "crvapp.h"

#include "diagnostics.h"
#include "rvqlog_p.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Hidden entries, sockets, FIFOs, devices and dangling links are not listed,
// and what is not listed is never removed.
const QDir::Filters kListing = QDir::AllEntries | QDir::NoDotAndDotDot;

} // namespace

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
    const QFileInfo self(path);
    if (!self.isDir())
        return true;
    if (self.isSymLink())
        return false; // never deleted through a link

    const QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(kListing);
    for (const QFileInfo& entry : entries) {
        // A link is removed as a link; what it points to is never touched.
        if (entry.isDir() && !entry.isSymLink())
            DeleteDirectory(entry.absoluteFilePath());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    // Only this directory: climbing to empty parents would take the log
    // root with the last date directory.
    return QDir().rmdir(self.absoluteFilePath());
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

    if (m_strLogDir.isEmpty() || !QFileInfo(m_strLogDir).isDir())
        return 0;
    const QFileInfoList entries = QDir(m_strLogDir).entryInfoList(kListing);
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir() || entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        if (IsDate(name) && name < strDateMin)
            DeleteDirectory(entry.absoluteFilePath());
    }
    return 1;
}

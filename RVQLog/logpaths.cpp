#include "logpaths.h"

#include "rvqlog_p.h"
#include "treemodes.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// Plain literals: nothing here needs building or destroying, so the path
// builders work at any point of the library's life.
// The lengths are spelt out: QLatin1String's strlen is a constant
// expression for GCC but not for clang.
constexpr QLatin1String kLog(".log", 4);
constexpr QLatin1String kFirstLog("_frist.log", 10);
constexpr QLatin1Char kSep('_');

// Anything at the path counts, a plain file too; a trailing "/" is not
// allowed to turn a plain file into "nothing".
bool ExistsAt(const QString& strPath)
{
    QByteArray path = QFile::encodeName(strPath);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

// "_001" for 1, nothing for 0.
QString CounterPart(int nCounter)
{
    if (nCounter <= 0)
        return QString();
    return kSep + QString::number(nCounter).rightJustified(3, QLatin1Char('0'));
}

} // namespace

QString DateDirPath(const QString& strLogRoot, const QString& strDate)
{
    return strLogRoot + strDate + QLatin1Char('/');
}

QString DailyFilePath(const QString& strDateDir, const QString& strName, const QString& strTag)
{
    if (strTag.isEmpty())
        return strDateDir + strName + kLog;
    return strDateDir + strName + kSep + strTag + kLog;
}

QString TimedFilePath(const QString& strDateDir, const QString& strName, const QString& strTime,
                      const QString& strTag, bool bFirst, int nCounter)
{
    QString path = strDateDir + strName + kSep + strTime + CounterPart(nCounter);
    if (!strTag.isEmpty())
        path += kSep + strTag;
    return path + (bFirst ? kFirstLog : kLog);
}

QString RootFilePath(const QString& strLogRoot, const QString& strName, const QString& strKind,
                     const QString& strTime, int nCounter)
{
    QString path = strLogRoot + strName + kSep + strKind;
    if (!strTime.isEmpty())
        path += kSep + strTime + CounterPart(nCounter);
    return path + kLog;
}

bool NameMakesFiles(const QString& strName)
{
    return !strName.contains(QLatin1Char('/'))
        && QFile::encodeName(strName).size() <= gMaxLogNameBytes;
}

bool HasReachedAt(const QString& strPath, qint64 nLimit)
{
    struct stat st;
    return ::stat(QFile::encodeName(strPath).constData(), &st) == 0 && st.st_size >= nLimit;
}

bool CreateDir(const QString& strDir)
{
    if (!ExistsAt(strDir)) {
        // The result is not looked at: a creator racing us counts as success.
        ::mkdir(QFile::encodeName(strDir).constData(), GetTreeModes().dirMode);
    }
    if (ExistsAt(strDir))
        return true;
    Diagnose("文件夹创建失败：", strDir);
    return false;
}

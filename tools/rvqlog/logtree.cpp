#include "logtree.h"

#include "disk/gzipreader.h"
#include "format/logpaths.h"

#include <QDir>
#include <QMap>

namespace {

// Files with a time of day sort by it, and files of one second by their
// counter; the daily file, without one, is the one being written, so it
// comes last.
QString OrderKey(const QString& strFileName)
{
    const std::optional<DayFileName> day = ReadDayFileName(strFileName);
    if (!day || day->time.isEmpty())
        return QStringLiteral("999999999") + strFileName;
    return day->time + QString::number(day->counter).rightJustified(3, QLatin1Char('0'))
        + strFileName;
}

QStringList InOrder(const QString& strDir, const QStringList& names)
{
    QMap<QString, QString> byKey;
    for (const QString& name : names) {
        // A compressor stopped before its last step leaves both: the plain
        // file is read, and its copy would only repeat it.
        if (IsCompressedLogName(name) && names.contains(name.chopped(3)))
            continue;
        byKey.insert(OrderKey(name), strDir + name);
    }
    return byKey.values();
}

// True when strFileName is a file of a date directory of the log strName
// (any log for an empty name).
bool IsDayFileOf(const QString& strFileName, const QString& strName)
{
    if (strName.isEmpty())
        return ReadDayFileName(strFileName).has_value();
    return strFileName.startsWith(strName)
        && ReadDayFileSuffix(strFileName.mid(strName.size())).has_value();
}

// The same for the error and operator files in the log root.
bool IsRootFileOf(const QString& strFileName, const QString& strName)
{
    const std::optional<RootFileName> file = ReadRootFileName(strFileName);
    return file && (strName.isEmpty() || file->name == strName);
}

} // namespace

LogTree::LogTree(const QString& strRoot, const QString& strName, bool bRootInFile)
    : m_strRoot(strRoot.endsWith(QLatin1Char('/')) ? strRoot : strRoot + QLatin1Char('/'))
    , m_strName(strName)
    , m_bRootInFile(bRootInFile)
{
}

QString LogTree::DatePath(const QString& strDate) const
{
    return m_strRoot + strDate + QLatin1Char('/');
}

QStringList LogTree::Dates() const
{
    QStringList dates;
    const QStringList dirs = QDir(m_strRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& d : dirs) {
        if (IsDate(d))
            dates << d;
    }
    return dates;
}

QStringList LogTree::DayFiles(const QString& strDate) const
{
    QStringList names;
    const QStringList files = QDir(DatePath(strDate)).entryList(QDir::Files | QDir::System);
    for (const QString& f : files) {
        if (IsDayFileOf(f, m_strName))
            names << f;
    }
    return InOrder(DatePath(strDate), names);
}

QList<LogTree::RootFile> LogTree::RootFiles() const
{
    QList<RootFile> found;
    QStringList names;
    const QStringList files = QDir(m_strRoot).entryList(QDir::Files | QDir::System);
    for (const QString& f : files) {
        if (IsRootFileOf(f, m_strName))
            names << f;
    }
    for (const QString& path : InOrder(m_strRoot, names))
        found << RootFile{path, ReadRootFileName(path.mid(m_strRoot.size()))->name};
    return found;
}

bool LogTree::HasDayFiles(const QString& strDate, const QString& strName) const
{
    const QStringList files = QDir(DatePath(strDate)).entryList(QDir::Files | QDir::System);
    for (const QString& f : files) {
        if (IsDayFileOf(f, strName))
            return true;
    }
    return false;
}

RecordSource LogTree::SourceOf(const QString& strPath) const
{
    RecordSource source;
    source.file = strPath.startsWith(m_strRoot) ? strPath.mid(m_strRoot.size()) : strPath;
    const QString fileName = source.file.mid(source.file.lastIndexOf(QLatin1Char('/')) + 1);
    if (!source.file.contains(QLatin1Char('/'))) {
        if (const std::optional<RootFileName> root = ReadRootFileName(fileName)) {
            source.logName = root->name;
            source.channel = root->kind.toLower();
        }
    } else {
        // With one log's name known, only what follows it names the channel.
        std::optional<DayFileName> day;
        if (!m_strName.isEmpty() && fileName.startsWith(m_strName))
            day = ReadDayFileSuffix(fileName.mid(m_strName.size()));
        if (!day)
            day = ReadDayFileName(fileName);
        if (day)
            source.logName = day->name;
        source.channel = day && day->debug ? QStringLiteral("debug") : QStringLiteral("main");
    }
    if (!m_strName.isEmpty())
        source.logName = m_strName;
    if (m_bRootInFile)
        source.file.prepend(m_strRoot);
    return source;
}

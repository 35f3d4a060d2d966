#include "logtree.h"

#include <QDir>
#include <QMap>

namespace {

const QString kAnyName = QStringLiteral(".+");

QString NamePart(const QString& strName)
{
    return strName.isEmpty() ? kAnyName : QRegularExpression::escape(strName);
}

// Files with a time of day sort by it, and files of one second by their
// counter; the daily file, without one, is the one being written, so it
// comes last.
QString OrderKey(const QString& strFileName)
{
    static const QRegularExpression time(
        QStringLiteral("_(\\d{6})(?:_(\\d{3}))?(?:_Debug)?(?:_frist)?\\.log$"));
    const QRegularExpressionMatch m = time.match(strFileName);
    if (!m.hasMatch())
        return QStringLiteral("999999999") + strFileName;
    const QString counter = m.captured(2).isEmpty() ? QStringLiteral("000") : m.captured(2);
    return m.captured(1) + counter + strFileName;
}

QStringList InOrder(const QString& strDir, const QStringList& names)
{
    QMap<QString, QString> byKey;
    for (const QString& name : names)
        byKey.insert(OrderKey(name), strDir + name);
    return byKey.values();
}

} // namespace

LogTree::LogTree(const QString& strRoot, const QString& strName)
    : m_strRoot(strRoot.endsWith(QLatin1Char('/')) ? strRoot : strRoot + QLatin1Char('/'))
    , m_strName(strName)
    , m_dayFile(DayFilePattern(strName))
{
}

QRegularExpression LogTree::DayFilePattern(const QString& strName)
{
    return QRegularExpression(QStringLiteral("^%1(?:_Debug|_\\d{6}(?:_\\d{3})?(?:_Debug)?(?:_frist)?)?\\.log$")
                                  .arg(NamePart(strName)));
}

QString LogTree::DatePath(const QString& strDate) const
{
    return m_strRoot + strDate + QLatin1Char('/');
}

QStringList LogTree::Dates() const
{
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    QStringList dates;
    const QStringList dirs = QDir(m_strRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& d : dirs) {
        if (date.match(d).hasMatch())
            dates << d;
    }
    return dates;
}

QStringList LogTree::DayFiles(const QString& strDate) const
{
    QStringList names;
    const QStringList files = QDir(DatePath(strDate)).entryList(QDir::Files | QDir::System);
    for (const QString& f : files) {
        if (m_dayFile.match(f).hasMatch())
            names << f;
    }
    return InOrder(DatePath(strDate), names);
}

QList<LogTree::RootFile> LogTree::RootFiles() const
{
    const QRegularExpression pattern(
        QStringLiteral("^(%1)_(?:Error|Operator)(?:_\\d{6}(?:_\\d{3})?)?\\.log$").arg(NamePart(m_strName)));
    QList<RootFile> found;
    QStringList names;
    const QStringList files = QDir(m_strRoot).entryList(QDir::Files | QDir::System);
    for (const QString& f : files) {
        if (pattern.match(f).hasMatch())
            names << f;
    }
    for (const QString& path : InOrder(m_strRoot, names))
        found << RootFile{path, pattern.match(path.mid(m_strRoot.size())).captured(1)};
    return found;
}

bool LogTree::HasDayFiles(const QString& strDate, const QString& strName) const
{
    const QRegularExpression pattern = DayFilePattern(strName);
    const QStringList files = QDir(DatePath(strDate)).entryList(QDir::Files | QDir::System);
    for (const QString& f : files) {
        if (pattern.match(f).hasMatch())
            return true;
    }
    return false;
}

RecordSource LogTree::SourceOf(const QString& strPath) const
{
    static const QRegularExpression rootFile(
        QStringLiteral("^(.+?)_(Error|Operator)(?:_\\d{6}(?:_\\d{3})?)?\\.log$"));
    static const QRegularExpression dayFile(
        QStringLiteral("^(.+?)(?:_\\d{6}(?:_\\d{3})?)?(_Debug)?(?:_frist)?\\.log$"));
    RecordSource source;
    source.file = strPath.startsWith(m_strRoot) ? strPath.mid(m_strRoot.size()) : strPath;
    QString fileName = source.file.mid(source.file.lastIndexOf(QLatin1Char('/')) + 1);
    // With one log's name known, only what follows it names the channel.
    if (!m_strName.isEmpty() && fileName.startsWith(m_strName))
        fileName = QLatin1Char('N') + fileName.mid(m_strName.size());
    const bool bInRoot = !source.file.contains(QLatin1Char('/'));
    const QRegularExpressionMatch m = (bInRoot ? rootFile : dayFile).match(fileName);
    source.logName = m.captured(1);
    if (bInRoot)
        source.channel = m.captured(2).toLower();
    else
        source.channel = m.captured(2).isEmpty() ? QStringLiteral("main") : QStringLiteral("debug");
    if (!m_strName.isEmpty())
        source.logName = m_strName;
    return source;
}

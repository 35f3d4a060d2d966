#include "logname.h"

#include <QRegularExpression>

namespace {

// The parts that may follow the log name in a date directory and in the
// log root.
const QRegularExpression& DaySuffix()
{
    static const QRegularExpression re(
        QStringLiteral("^(?:_\\d{6}(?:_\\d{3})?(_Debug)?(?:_frist)?|(_Debug))?\\.log$"));
    return re;
}

const QRegularExpression& RootSuffix()
{
    static const QRegularExpression re(QStringLiteral("^_(Error|Operator)(?:_\\d{6}(?:_\\d{3})?)?\\.log$"));
    return re;
}

} // namespace

QList<LogFileName> ReadingsOf(const QString& strFileName, bool bInRoot)
{
    QList<LogFileName> readings;
    if (!strFileName.endsWith(QLatin1String(".log")))
        return readings;
    // Each "_" (or the ".log") may be where the name ends.
    for (int cut = 1; cut < strFileName.size(); ++cut) {
        const QChar c = strFileName.at(cut);
        if (c != QLatin1Char('_') && !(c == QLatin1Char('.') && cut == strFileName.size() - 4))
            continue;
        const QString suffix = strFileName.mid(cut);
        const QRegularExpressionMatch m = (bInRoot ? RootSuffix() : DaySuffix()).match(suffix);
        if (!m.hasMatch())
            continue;
        QString channel;
        if (bInRoot)
            channel = m.captured(1).toLower();
        else
            channel = m.captured(1).isEmpty() && m.captured(2).isEmpty() ? QStringLiteral("main")
                                                                          : QStringLiteral("debug");
        readings << LogFileName{strFileName.left(cut), channel};
    }
    return readings;
}

QSet<QString> SureNames(const QList<QPair<QString, bool>>& files)
{
    QSet<QString> sure;
    for (const auto& f : files) {
        const QList<LogFileName> readings = ReadingsOf(f.first, f.second);
        if (readings.size() == 1)
            sure.insert(readings.first().name);
    }
    return sure;
}

bool ResolveName(const QString& strFileName, bool bInRoot, const QSet<QString>& sure, LogFileName& out)
{
    const QList<LogFileName> readings = ReadingsOf(strFileName, bInRoot);
    if (readings.isEmpty())
        return false;
    out = readings.first();
    for (const LogFileName& r : readings) {
        if (sure.contains(r.name)) {
            out = r;
            break;
        }
    }
    return true;
}

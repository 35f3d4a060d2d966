/*
 * Works out which log and channel a file name stands for. ReadingsOf lists the possible splits,
 * SureNames gathers the log names of files with a single split, and ResolveName uses that set to
 * choose where several are possible.
 */
#include "logname.h"

#include "format/logpaths.h"

QList<LogFileName> ReadingsOf(const QString& strFileName, bool bInRoot)
{
    QList<LogFileName> readings;
    if (bInRoot) {
        // A root file's suffix leaves one log name only.
        if (const auto r = ReadRootFileName(strFileName))
            readings << LogFileName{r->name, r->kind.toLower()};
        return readings;
    }
    // Each "_" (or the ".log") may be where the name ends.
    for (int cut = 1; cut < strFileName.size(); ++cut) {
        const QChar c = strFileName.at(cut);
        if (c != QLatin1Char('_') && c != QLatin1Char('.'))
            continue;
        // For "Main_091502_Debug.log" the cuts tried are 4, 11 and 17. Going from left to right
        // puts the shortest name first, which ResolveName relies on.
        if (const auto r = ReadDayFileSuffix(strFileName.mid(cut))) {
            readings << LogFileName{strFileName.left(cut),
                                    r->debug ? QStringLiteral("debug") : QStringLiteral("main")};
        }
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
    // The shortest reading stands unless the loop finds a sure one, and the first sure one is also
    // the shortest.
    out = readings.first();
    for (const LogFileName& r : readings) {
        if (sure.contains(r.name)) {
            out = r;
            break;
        }
    }
    return true;
}

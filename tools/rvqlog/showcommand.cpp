#include "showcommand.h"

#include <QFile>
#include <QMap>

#include <algorithm>
#include <cstdio>

bool ReadRecords(const LogTree& tree, const QString& strPath, QList<Record>& out)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "rvqlog: cannot read %s\n", qUtf8Printable(strPath));
        return false;
    }
    RecordStream stream;
    stream.SetSource(tree.SourceOf(strPath));
    const QByteArray bytes = file.readAll();
    stream.Append(bytes.constData(), bytes.size());
    stream.Take(out, true);
    return true;
}

void PrintRecords(QList<Record>& records, const RecordFilter& filter, RecordPrinter& printer)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.stamp < b.stamp; });
    for (const Record& r : records) {
        if (!r.banner && filter.Accepts(r))
            printer.Print(r);
    }
    printer.Flush();
}

namespace {

// Records of the error and operator files, by day, for the days on which
// their log has no file in a date directory.
QMap<QString, QList<Record>> RootRecordsByDay(const LogTree& tree, const QString& strBefore,
                                              const RecordFilter& filter)
{
    QMap<QString, QList<Record>> byDay;
    QMap<QString, bool> hasDayFiles; // "date/name" -> answer, asked once
    for (const LogTree::RootFile& file : tree.RootFiles()) {
        QList<Record> records;
        ReadRecords(tree, file.path, records);
        for (const Record& r : records) {
            const QString date = QString::fromLatin1(r.stamp.left(10));
            if (!filter.MayAcceptDate(date) || (!strBefore.isEmpty() && date >= strBefore))
                continue;
            const QString key = date + QLatin1Char('/') + file.logName;
            if (!hasDayFiles.contains(key))
                hasDayFiles.insert(key, tree.HasDayFiles(date, file.logName));
            if (!hasDayFiles.value(key))
                byDay[date] << r;
        }
    }
    return byDay;
}

} // namespace

void ShowDates(const LogTree& tree, const QStringList& dates, const QString& strBefore,
               const RecordFilter& filter, RecordPrinter& printer)
{
    QMap<QString, QList<Record>> byDay = RootRecordsByDay(tree, strBefore, filter);
    for (const QString& date : dates)
        byDay[date]; // a date directory is a day even without fill-ins
    for (auto day = byDay.begin(); day != byDay.end(); ++day) {
        if (!filter.MayAcceptDate(day.key()))
            continue;
        QList<Record> records;
        if (dates.contains(day.key())) {
            for (const QString& path : tree.DayFiles(day.key()))
                ReadRecords(tree, path, records);
        }
        records << day.value();
        PrintRecords(records, filter, printer);
    }
}

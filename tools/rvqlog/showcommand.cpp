/*
 * Prints log records in the order of their stamps, either by sorting a list or by taking, again
 * and again, the earliest next record among open files. For a run of days, the day files are
 * opened one day at a time, while the error and operator files stay open across all days and fill
 * in where a log has no day file. Banners and records the filter refuses are taken but not
 * printed. The merge never reorders within a file, so its output is only as ordered as each file
 * is.
 */
#include "showcommand.h"

#include "compressedrecords.h"

#include <QMap>

#include <algorithm>

// Sorts the caller's list in place; the sort is stable, so records of equal stamps print in the
// order they had in the list.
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

// The file whose next record comes first; null when all are at their end.
FileRecords* Earliest(const std::vector<FileRecords*>& files, bool bRestAtEnd)
{
    FileRecords* first = nullptr;
    const Record* firstRecord = nullptr;
    for (FileRecords* file : files) {
        const Record* r = file->Peek(bRestAtEnd);
        // Strictly less, so that of equal stamps the file earlier in the list wins.
        if (r && (!firstRecord || r->stamp < firstRecord->stamp)) {
            first = file;
            firstRecord = r;
        }
    }
    return first;
}

// The error and operator files, read alongside the days: each gives the
// records of the days without a day file of its log, as they come.
class RootRecords {
public:
    RootRecords(const LogTree& tree, const QString& strBefore, const RecordFilter& filter, SkipReport& report)
        : m_tree(tree)
        , m_strBefore(strBefore)
        , m_filter(filter)
    {
        // A file that cannot be opened is reported and left out. Names and files grow together, so
        // that index i means the same file in both.
        for (const LogTree::RootFile& file : tree.RootFiles()) {
            if (auto records = OpenRecords(tree, file.path, report)) {
                m_names.push_back(file.logName);
                m_files.push_back(std::move(records));
            }
        }
    }

    // The day of the first record still to come, empty when none is.
    QString NextDay()
    {
        QString day;
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            // This drops unwanted records for good, so a day is named only when Upto can give a
            // record of it.
            const Record* r = SkipUnwanted(i);
            const QString date = r ? QString::fromLatin1(r->stamp.left(10)) : QString();
            if (r && (day.isEmpty() || date < day))
                day = date;
        }
        return day;
    }

    // Those of the files whose next record is of a day up to strDay.
    std::vector<FileRecords*> Upto(const QString& strDay)
    {
        std::vector<FileRecords*> files;
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            const Record* r = SkipUnwanted(i);
            // Earlier days count too: when a file's stamps step back a day, the older record is
            // still taken in this round.
            if (r && QString::fromLatin1(r->stamp.left(10)) <= strDay)
                files.push_back(m_files[i].get());
        }
        return files;
    }

private:
    const Record* SkipUnwanted(std::size_t i)
    {
        FileRecords& file = *m_files[i];
        // The record returned stays at the head of its file, so a second call without a Pop in
        // between finds it again.
        while (const Record* r = file.Peek()) {
            const QString date = QString::fromLatin1(r->stamp.left(10));
            if (Wanted(date, m_names[i]))
                return r;
            file.Pop();
        }
        return nullptr;
    }

    bool Wanted(const QString& strDate, const QString& strName)
    {
        // The bound itself is left out: with the 3rd as m_strBefore, the 2nd passes and the 3rd
        // does not. Empty means no bound.
        if (!m_filter.MayAcceptDate(strDate) || (!m_strBefore.isEmpty() && strDate >= m_strBefore))
            return false;
        const QString key = strDate + QLatin1Char('/') + strName;
        auto known = m_hasDayFiles.constFind(key);
        if (known == m_hasDayFiles.constEnd())
            known = m_hasDayFiles.insert(key, m_tree.HasDayFiles(strDate, strName));
        return !known.value();
    }

    // The tree and the filter are held by reference and must outlive this object.
    const LogTree& m_tree;
    QString m_strBefore;
    const RecordFilter& m_filter;
    std::vector<std::unique_ptr<FileRecords>> m_files;
    std::vector<QString> m_names;
    QMap<QString, bool> m_hasDayFiles; // "date/name" -> answer, asked once
};

} // namespace

void MergeRecords(const std::vector<FileRecords*>& files, const RecordFilter& filter,
                  RecordPrinter& printer, bool bRestAtEnd)
{
    while (FileRecords* file = Earliest(files, bRestAtEnd)) {
        const Record r = file->Pop();
        if (!r.banner && filter.Accepts(r))
            printer.Print(r);
    }
    printer.Flush();
}

// Null means the skip has already been reported, so callers just go on without the file.
std::unique_ptr<FileRecords> OpenRecords(const LogTree& tree, const QString& strPath, SkipReport& report)
{
    QString why;
    const int fd = OpenTreeFile(tree.Root(), strPath, why);
    if (fd < 0) {
        report.Skip(strPath, why);
        return nullptr;
    }
    if (IsCompressedLogName(strPath))
        return std::make_unique<CompressedFileRecords>(fd, tree.SourceOf(strPath));
    return std::make_unique<FileRecords>(fd, tree.SourceOf(strPath));
}

// The dates must ascend, as the list is walked once and merged with the days the root files name.
// strBefore bounds only the root files; the list is taken as given.
void ShowDates(const std::vector<const LogTree*>& trees, const QStringList& dates, const QString& strBefore,
               const RecordFilter& filter, RecordPrinter& printer, SkipReport& report)
{
    std::vector<std::unique_ptr<RootRecords>> roots;
    for (const LogTree* tree : trees)
        roots.push_back(std::make_unique<RootRecords>(*tree, strBefore, filter, report));
    int nextDate = 0;
    for (;;) {
        QString rootDay;
        for (const auto& root : roots) {
            const QString day = root->NextDay();
            if (!day.isEmpty() && (rootDay.isEmpty() || day < rootDay))
                rootDay = day;
        }
        const QString dirDay = nextDate < dates.size() ? dates[nextDate] : QString();
        if (rootDay.isEmpty() && dirDay.isEmpty())
            break;
        // The earlier of the two days, or the one there is. With directories for the 1st and 3rd
        // and a root record of the 2nd, the rounds are 1st, 2nd, 3rd; a day found in both is one
        // round.
        const QString day = dirDay.isEmpty() || (!rootDay.isEmpty() && rootDay < dirDay) ? rootDay : dirDay;
        // Moved on before the filter can skip the day, or a refused date would come up again
        // without end.
        if (day == dirDay)
            ++nextDate;
        if (!filter.MayAcceptDate(day))
            continue;
        std::vector<std::unique_ptr<FileRecords>> dayFiles;
        if (day == dirDay) {
            for (const LogTree* tree : trees) {
                for (const QString& path : tree->DayFiles(day)) {
                    if (auto records = OpenRecords(*tree, path, report))
                        dayFiles.push_back(std::move(records));
                }
            }
        }
        std::vector<FileRecords*> files;
        for (const auto& f : dayFiles)
            files.push_back(f.get());
        // Of equal stamps, the day files' records first; the root files'
        // only up to the end of this day.
        for (;;) {
            FileRecords* first = Earliest(files, true);
            for (const auto& root : roots) {
                for (FileRecords* f : root->Upto(day)) {
                    // Upto gives only files with a record waiting, so this Peek is not null. It is
                    // asked anew after each Pop, because the next record of a root file may belong
                    // to a later day.
                    if (!first || f->Peek()->stamp < first->Peek()->stamp)
                        first = f;
                }
            }
            if (!first)
                break;
            const Record r = first->Pop();
            if (!r.banner && filter.Accepts(r))
                printer.Print(r);
        }
        printer.Flush();
    }
}

void ShowDates(const LogTree& tree, const QStringList& dates, const QString& strBefore,
               const RecordFilter& filter, RecordPrinter& printer, SkipReport& report)
{
    ShowDates(std::vector<const LogTree*>{&tree}, dates, strBefore, filter, printer, report);
}

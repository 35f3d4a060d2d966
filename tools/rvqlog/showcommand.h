// "rvqlog show": the records of a log tree, in time order.
#ifndef RVQLOG_TOOL_SHOWCOMMAND_H
#define RVQLOG_TOOL_SHOWCOMMAND_H

#include "logtree.h"
#include "recordfile.h"
#include "recordfilter.h"
#include "recordprinter.h"
#include "records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Sorts by time stamp (records of equal stamps keep their order) and
// hands the ones the filter takes, banner lines left out, to the printer.
void PrintRecords(QList<Record>& records, const RecordFilter& filter, RecordPrinter& printer);

// Merges files whose records are each in time order: the record with the
// lowest stamp goes first, of equal stamps the one of the earlier file.
// Hands the records the filter takes to the printer until every file is
// at its end (with bRestAtEnd, a file's last bytes without a line end
// count as a record).
void MergeRecords(const std::vector<FileRecords*>& files, const RecordFilter& filter,
                  RecordPrinter& printer, bool bRestAtEnd = true);

// Opens a file of the tree for its records; null, reported, when it is
// not read (see OpenTreeFile).
std::unique_ptr<FileRecords> OpenRecords(const LogTree& tree, const QString& strPath, SkipReport& report);

// Prints the records of the given date directories, oldest day first, and
// of the days before strBefore (every day when empty) that have none. The
// error and operator files in the log root hold the error and operation
// records of every day, which the daily files hold too; their records are
// taken only for days on which the log has no file in a date directory
// (the retention pass removed it, for instance), so nothing shows twice.
// Reads each file as a stream: memory does not grow with the files.
void ShowDates(const LogTree& tree, const QStringList& dates, const QString& strBefore,
               const RecordFilter& filter, RecordPrinter& printer, SkipReport& report);
// The same over several log roots at once, merged in time order; dates
// are those of any of them.
void ShowDates(const std::vector<const LogTree*>& trees, const QStringList& dates, const QString& strBefore,
               const RecordFilter& filter, RecordPrinter& printer, SkipReport& report);

#endif // RVQLOG_TOOL_SHOWCOMMAND_H

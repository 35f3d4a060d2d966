// "rvqlog show": the records of a log tree, in time order.
#ifndef RVQLOG_TOOL_SHOWCOMMAND_H
#define RVQLOG_TOOL_SHOWCOMMAND_H

#include "logtree.h"
#include "recordfilter.h"
#include "recordprinter.h"
#include "records.h"

#include <QList>
#include <QString>
#include <QStringList>

// Every record of one file of the tree; false when it cannot be read.
bool ReadRecords(const LogTree& tree, const QString& strPath, QList<Record>& out);

// Sorts by time stamp (records of equal stamps keep their order) and
// hands the ones the filter takes, banner lines left out, to the printer.
void PrintRecords(QList<Record>& records, const RecordFilter& filter, RecordPrinter& printer);

// Prints the records of the given date directories, oldest day first, and
// of the days before strBefore (every day when empty) that have none. The
// error and operator files in the log root hold the error and operation
// records of every day, which the daily files hold too; their records are
// taken only for days on which the log has no file in a date directory
// (the retention pass removed it, for instance), so nothing shows twice.
void ShowDates(const LogTree& tree, const QStringList& dates, const QString& strBefore,
               const RecordFilter& filter, RecordPrinter& printer);

#endif // RVQLOG_TOOL_SHOWCOMMAND_H

// Which log and channel a file of the tree belongs to.
#ifndef RVQLOG_TOOL_SHIPPER_LOGNAME_H
#define RVQLOG_TOOL_SHIPPER_LOGNAME_H

#include <QList>
#include <QSet>
#include <QString>

struct LogFileName {
    QString name;
    QString channel; // main, debug, error or operator
    bool operator==(const LogFileName& o) const { return name == o.name && channel == o.channel; }
};

// Every way the library could have named a file, shortest log name
// first; empty for a name it never makes. In a date directory:
//   "Main_091502_Debug.log" -> (Main, debug), (Main_091502, debug), (Main_091502_Debug, main)
// in the log root:
//   "Door_Error_Error.log"  -> (Door_Error, error)
QList<LogFileName> ReadingsOf(const QString& strFileName, bool bInRoot);

// Log names the tree shows beyond doubt: those of files with one reading
// only ("Main.log", "Fan_Operator_010203_Error.log").
QSet<QString> SureNames(const QList<QPair<QString, bool>>& files);

// The reading whose log name is sure, the shortest such; else the
// shortest reading (a log name that ends like a time-named file's part,
// "_091502", is taken for that part unless the tree shows the name
// elsewhere). False for a name the library never makes.
bool ResolveName(const QString& strFileName, bool bInRoot, const QSet<QString>& sure, LogFileName& out);

#endif // RVQLOG_TOOL_SHIPPER_LOGNAME_H

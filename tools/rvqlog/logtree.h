// The files of a log below its log root, found by their names:
//
//   ROOT/2024-03-05/Main.log                  daily file (local mode)
//   ROOT/2024-03-05/Main_Debug.log            daily debug file
//   ROOT/2024-03-05/Main_091502.log           archive (local), or a file
//                                             opened at 09:15:02 (server)
//   ROOT/2024-03-05/Main_091502_frist.log     server mode, first file
//   ROOT/2024-03-05/Main_091502_Debug[_frist].log
//   ROOT/2024-03-05/Main_091502_001[_Debug][_frist].log  the next file of that second
//   ROOT/Main_Error.log, ROOT/Main_Error_091502[_001].log    all days
//   ROOT/Main_Operator.log, ROOT/Main_Operator_091502.log   all days
#ifndef RVQLOG_TOOL_LOGTREE_H
#define RVQLOG_TOOL_LOGTREE_H

#include "records.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class LogTree {
public:
    // strName empty: the files of every log.
    LogTree(const QString& strRoot, const QString& strName);

    // The date directories, oldest first.
    QStringList Dates() const;
    // Paths of the log's files in one date directory, time-named files by
    // their time of day first, the daily files last.
    QStringList DayFiles(const QString& strDate) const;

    struct RootFile {
        QString path;
        QString logName;
    };
    // The error and operator files and their archives in the log root.
    QList<RootFile> RootFiles() const;
    // True when the date directory holds a file of the log strName.
    bool HasDayFiles(const QString& strDate, const QString& strName) const;
    // What the path of one of the files above says about its records:
    //   ROOT/2024-03-05/Main_091502_Debug.log -> Main, debug, 2024-03-05/Main_091502_Debug.log
    //   ROOT/Main_Error_091502.log            -> Main, error, Main_Error_091502.log
    // A name that could end in a channel's part ("A_Debug.log") is taken as
    // the shorter log name with that channel.
    RecordSource SourceOf(const QString& strPath) const;

    // "ROOT/", and "ROOT/2024-03-05/" for a date.
    const QString& Root() const { return m_strRoot; }
    QString DatePath(const QString& strDate) const;

private:
    static QRegularExpression DayFilePattern(const QString& strName);

    QString m_strRoot;
    QString m_strName;
    QRegularExpression m_dayFile;
};

#endif // RVQLOG_TOOL_LOGTREE_H

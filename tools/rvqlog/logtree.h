// The files of a log below its log root, found by their names, read as
// the library builds them (RVQLog/format/logpaths.h draws the tree), and the
// archives "rvqlog compress" made of them, NAME.log.gz.
#ifndef RVQLOG_TOOL_LOGTREE_H
#define RVQLOG_TOOL_LOGTREE_H

#include "records.h"

#include <QList>
#include <QString>
#include <QStringList>

class LogTree {
public:
    // strName empty: the files of every log. bRootInFile: the records'
    // file is named with the root (several roots in one view).
    LogTree(const QString& strRoot, const QString& strName, bool bRootInFile = false);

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
    QString m_strRoot;
    QString m_strName;
    bool m_bRootInFile;
};

#endif // RVQLOG_TOOL_LOGTREE_H

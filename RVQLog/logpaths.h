// Names of the directories and files below the log root. Values are
// joined verbatim: a "%1" inside a log name stays "%1".
#ifndef RVQLOG_LOGPATHS_H
#define RVQLOG_LOGPATHS_H

#include <QString>

// "/app/Log/", "2024-03-05" -> "/app/Log/2024-03-05/"
QString DateDirPath(const QString& strLogRoot, const QString& strDate);

// "/app/Log/2024-03-05/", "Main", "" -> ".../Main.log"; tag "Debug" -> ".../Main_Debug.log"
QString DailyFilePath(const QString& strDateDir, const QString& strName, const QString& strTag);

// Time-named files of archives and server mode, "hhmmss" in strTime:
//   tag "", first false -> Main_090503.log      tag "Debug" -> Main_090503_Debug.log
//   tag "", first true  -> Main_090503_frist.log tag "Debug" -> Main_090503_Debug_frist.log
// A second file of the same second gets a counter after the time, three
// digits so that the names sort in order: nCounter 1 -> Main_090503_001.log,
// Main_090503_001_Debug.log.
QString TimedFilePath(const QString& strDateDir, const QString& strName, const QString& strTime,
                      const QString& strTag, bool bFirst, int nCounter = 0);

// Files in the log root: kind "Error", time "" -> "/app/Log/Main_Error.log";
// time "090503" -> "/app/Log/Main_Error_090503.log"; nCounter 1 ->
// "/app/Log/Main_Error_090503_001.log".
QString RootFilePath(const QString& strLogRoot, const QString& strName, const QString& strKind,
                     const QString& strTime, int nCounter = 0);

// The most files a channel makes in one second (the plain name and the
// counters 1 to 999); beyond that its full file takes the rest of the second.
constexpr int gMaxCounter = 999;

// The longest name, in bytes of UTF-8, whose every file name fits in the
// 255 bytes a directory entry takes: the longest suffix is the 27 bytes of
// "_hhmmss_nnn_Debug_frist.log".
constexpr int gMaxLogNameBytes = 255 - 27;

// True when a log name can make all of its files: a name is used verbatim,
// so one with a "/" would reach outside the log root, and one longer than
// gMaxLogNameBytes would get a file that could never be archived.
bool NameMakesFiles(const QString& strName);

// True when a file at strPath holds at least nLimit bytes.
bool HasReachedAt(const QString& strPath, qint64 nLimit);

// Makes the one directory strDir (mode 0777) if nothing exists at strDir.
// True when something exists at strDir afterwards; otherwise reports
// "文件夹创建失败：" followed by the path.
bool CreateDir(const QString& strDir);

#endif // RVQLOG_LOGPATHS_H

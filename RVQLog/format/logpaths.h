// Names of the directories and files below the log root, built and read
// back. Pure: nothing here touches the disk (diskpaths.h does). Values are
// joined verbatim: a "%1" inside a log name stays "%1".
//
//   ROOT/2024-03-05/Main.log                     daily file (local mode)
//   ROOT/2024-03-05/Main_Debug.log               daily debug file
//   ROOT/2024-03-05/Main_091502[_001].log        archive (local), or a file
//                                                opened at 09:15:02 (server)
//   ROOT/2024-03-05/Main_091502[_001]_Debug[_frist].log
//   ROOT/Main_Error.log, ROOT/Main_Error_091502[_001].log     all days
//   ROOT/Main_Operator.log, ROOT/Main_Operator_091502.log     all days
#ifndef RVQLOG_LOGPATHS_H
#define RVQLOG_LOGPATHS_H

#include <QString>

#include <optional>
#include <utility>

// --- builders --------------------------------------------------------------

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

// The names one file of a second takes by counter: At(0) the plain name,
// At(1) to At(gMaxCounter) with "_001" to "_999" after the time.
class SecondNames {
public:
    SecondNames(QString strHead, QString strTail)
        : m_strHead(std::move(strHead)), m_strTail(std::move(strTail))
    {
    }
    QString At(int nCounter) const;

private:
    QString m_strHead; // up to the time
    QString m_strTail; // from the tag or ".log" on
};

// The time-named files of TimedFilePath, one per counter:
//   "/app/Log/2024-03-05/", "Main", "090503", "Debug" .At(1)
//       -> "/app/Log/2024-03-05/Main_090503_001_Debug.log"
SecondNames TimedFileNames(const QString& strDateDir, const QString& strName,
                           const QString& strTime, const QString& strTag, bool bFirst = false);

// The archives of a root file, one per counter:
//   "/app/Log/", "Main", "Error", "090503" .At(0) -> "/app/Log/Main_Error_090503.log"
SecondNames RootArchiveNames(const QString& strLogRoot, const QString& strName,
                             const QString& strKind, const QString& strTime);

// What one try of a name found (TakeFirstFreeName).
enum class NameTry {
    Taken,    // the name is the caller's now
    Occupied, // another file holds it: the next counter may do
    GiveUp,   // no later name would do either
};

// Tries names.At(0), At(1) and on to At(gMaxCounter) with tryName until it
// takes one (true) or gives up (false); false too when every name is
// occupied. *pLast is the last name tried. Whether a name is free is the
// caller's test: a rename that refuses to replace, a file's size.
template <class TryName>
bool TakeFirstFreeName(const SecondNames& names, TryName tryName, QString* pLast)
{
    for (int counter = 0; counter <= gMaxCounter; ++counter) {
        *pLast = names.At(counter);
        switch (tryName(*pLast)) {
        case NameTry::Taken:
            return true;
        case NameTry::GiveUp:
            return false;
        case NameTry::Occupied:
            break;
        }
    }
    return false;
}

// The longest name, in bytes of UTF-8, whose every file name fits in the
// 255 bytes a directory entry takes: the longest suffix is the 27 bytes of
// "_hhmmss_nnn_Debug_frist.log".
constexpr int gMaxLogNameBytes = 255 - 27;

// True when a log name can make all of its files: a name is used verbatim,
// so one with a "/" would reach outside the log root, and one longer than
// gMaxLogNameBytes would get a file that could never be archived.
bool NameMakesFiles(const QString& strName);

// --- readers ---------------------------------------------------------------

// Every character an ASCII digit; the empty text passes: "0123" -> true,
// "1½" -> false.
bool isDigitStr(const QString& src);

// The "yyyy-MM-dd" shape of a date directory: 10 characters, "-" at 4 and
// 7, ASCII digits elsewhere. "2024-03-05" -> true, "2024-3-05" -> false.
bool IsDate(const QString& strDate);

// A file name of a date directory, read from its end: the shortest log
// name whose suffix is one the library makes.
//   "Main.log"                        -> "Main"
//   "Main_Debug.log"                  -> "Main", debug
//   "Main_091502_001_Debug_frist.log" -> "Main", "091502", 1, debug, first
//   "A_B.log"                         -> "A_B"
//   "Main_091502.log.gz"              -> "Main", "091502", compressed
struct DayFileName {
    QString name;
    QString time;     // "hhmmss", empty for a daily file
    int counter = 0;  // the second file of a second: 1
    bool debug = false;
    bool first = false;
    bool compressed = false; // NAME.log.gz, made by "rvqlog compress"
};
std::optional<DayFileName> ReadDayFileName(const QString& strFileName);

// The same for what follows a known log name, which must be a whole
// suffix: "_091502_Debug.log" -> "091502", debug; "x.log" -> none.
std::optional<DayFileName> ReadDayFileSuffix(const QString& strSuffix);

// A file name of the log root, read from its end:
//   "Main_Error.log"              -> "Main", "Error"
//   "Main_Operator_091502_001.log" -> "Main", "Operator", "091502", 1
//   "A_Error_1_Error_000000.log"  -> "A_Error_1", "Error", "000000"
//   "Main_Error_091502.log.gz"    -> "Main", "Error", "091502", compressed
struct RootFileName {
    QString name;
    QString kind;     // "Error" or "Operator"
    QString time;     // "hhmmss", empty for the channel's own file
    int counter = 0;
    bool compressed = false; // NAME.log.gz, made by "rvqlog compress"
};
std::optional<RootFileName> ReadRootFileName(const QString& strFileName);

// True for the archive names of the log root's error and operator files:
// "Main_Error_143015.log", "Main_Operator_143015_001.log", and compressed
// "Main_Error_143015.log.gz" (counted by the disk caps at that size). The
// channels' own files ("Main_Error.log") are no archives.
bool IsRootArchiveName(const QString& strFileName);

#endif // RVQLOG_LOGPATHS_H

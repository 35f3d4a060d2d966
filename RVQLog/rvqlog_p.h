// Constants and free functions shared by the library's sources.
#ifndef RVQLOG_P_H
#define RVQLOG_P_H

#include "rvqlog.h"

#include <QString>

#include <iterator>
#include <string_view>

class LogFile;
struct ClockReading;

// A file whose size reaches this is archived, replaced or emptied before
// the next record is written to it.
const long gFileMaxSize = 10485760;
// Interval of the configuration refresh and of the file-existence test.
const long gLogHeartSecond = 120;
const qint64 gLogHeartMSecs = qint64(gLogHeartSecond) * 1000;

// The banner text: one blank and 88 "=" signs. A banner line marks where a
// run of the host begins in a local-mode daily file.
extern const QString gstrFirstChar;
// The same text in UTF-8, for the record path.
extern const std::string_view gszFirstChar;

// --- record format ---------------------------------------------------------

// The UTF-8 prefix of a record type: "  " for 0, 3 and unknown values,
// else a blank, a marker sign, a two-character word and U+FF1A.
inline std::string_view LogTypePrefix(int nLogType)
{
    static constexpr std::string_view kPrefixes[] = {
        "  ",          // ELT_Log_ALL
        " ~调试：",    // ELT_Log_Debug
        " ×错误：",    // ELT_Log_Error
        "  ",          // ELT_Log_File
        " √操作：",    // ELT_Log_Operator
        " *按键：",    // ELT_Log_KeyDown
        " +普通：",    // ELT_Log_Common
    };
    return unsigned(nLogType) < std::size(kPrefixes) ? kPrefixes[nLogType] : kPrefixes[0];
}

// The prefixed text of a record: GetLogText(2, "x") == " ×错误：x".
QString GetLogText(int nLogType, const QString& strLog);

// Appends one record line, stamp + " " + prefixed text + CR LF, to an
// open file with one system call. False when bytes were lost.
bool WriteString2File(LogFile& fileLog, const ClockReading& clock, std::string_view prefix,
                      std::string_view text);

// --- diagnostics -----------------------------------------------------------

// Makes the one directory strDir (mode: GetTreeModes) if nothing exists there.
// True when something exists at strDir afterwards; otherwise reports
// "文件夹创建失败：" followed by the path.
bool CreateDir(const QString& strDir);

// --- retention -------------------------------------------------------------

// "yyyy-MM-dd" shape: 10 characters, "-" at 4 and 7, ASCII digits elsewhere.
bool IsDate(const QString& strDate);
// Every character an ASCII digit; the empty text passes.
bool isDigitStr(const QString& src);
// Deletes the directory at path with its listed contents, never following
// a symbolic link, never entering another file system or mount than that
// of path's parent, and nothing above it. Entries are removed through
// directory descriptors, so swapping a listed directory for a link never
// redirects a removal. False for an empty path or when the directory
// itself stays; true when no directory is left at path.
bool DeleteDirectory(const QString& path);

#endif // RVQLOG_P_H

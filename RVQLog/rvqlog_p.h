// Constants and free functions shared by the library's sources.
#ifndef RVQLOG_P_H
#define RVQLOG_P_H

#include "rvqlog.h"

#include <QString>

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
std::string_view LogTypePrefix(int nLogType);

// The prefixed text of a record: GetLogText(2, "x") == " ×错误：x".
QString GetLogText(int nLogType, const QString& strLog);

// Appends one record line, stamp + " " + prefixed text + CR LF, to an
// open file with one system call. False when bytes were lost.
bool WriteString2File(LogFile& fileLog, const ClockReading& clock, std::string_view prefix,
                      std::string_view text);

// --- text at the interface -------------------------------------------------

// A UTF-8 argument as the library stores it: the bytes Qt gives for
// QString::fromUtf8(arg).toUtf8(). Valid UTF-8 is used in place; anything
// else (invalid sequences, a leading byte-order mark) goes through Qt.
class Utf8Arg {
public:
    explicit Utf8Arg(const char* sz);
    std::string_view View() const { return m_view; }

private:
    std::string_view m_view;
    QByteArray m_converted;
};

// True when the bytes survive a QString round trip unchanged.
bool IsStableUtf8(std::string_view bytes);
// True when the bytes begin with UTF-8's byte-order mark, EF BB BF.
inline bool StartsWithByteOrderMark(std::string_view bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB
        && uchar(bytes[2]) == 0xBF;
}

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

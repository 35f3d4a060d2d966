// The record format in one place: the time stamp, the type prefixes, the
// banner and the line that carries one record.
//
//   2024-03-05 09:05:03:007 ×错误：disk full\r\n
//   ^ stamp                 ^ prefix ^ text  ^ CR LF
#ifndef RVQLOG_RECORDFORMAT_H
#define RVQLOG_RECORDFORMAT_H

#include "rvqlog.h"

#include <QString>
#include <QtGlobal>

#include <ctime>
#include <iterator>
#include <string_view>

class LogFile;

// --- the stamp -------------------------------------------------------------

// One reading of the local clock with its three renderings:
//   2024-03-05 09:05:03.007 -> date "2024-03-05", time "090503",
//                              stamp "2024-03-05 09:05:03:007"
struct ClockReading {
    qint64 msecsSinceEpoch = 0;
    int day = 0;         // yyyymmdd as a number: 20240305
    char date[11] = {};  // "yyyy-MM-dd"
    char time[7] = {};   // "hhmmss"
    char stamp[24] = {}; // "yyyy-MM-dd hh:mm:ss:zzz"

    QString strDate() const { return QString::fromLatin1(date, 10); }
    QString strTime() const { return QString::fromLatin1(time, 6); }
    QString strDateTime() const { return QString::fromLatin1(stamp, 23); }
};

// The length of a stamp, "yyyy-MM-dd hh:mm:ss:zzz".
constexpr size_t kStampSize = 23;

// Renders a reading from its broken-down local time and milliseconds.
// Pure: tests pin a moment with it.
ClockReading ClockReadingAt(qint64 msecsSinceEpoch, const std::tm& local, int msec);

// The three digits of every millisecond, "000" to "999": a stamp takes
// its milliseconds from here instead of dividing at every record.
struct MillisecondDigits {
    char digits[1000][3];
};
constexpr MillisecondDigits MakeMillisecondDigits()
{
    MillisecondDigits table{};
    for (int ms = 0; ms < 1000; ++ms) {
        table.digits[ms][0] = char('0' + ms / 100);
        table.digits[ms][1] = char('0' + ms / 10 % 10);
        table.digits[ms][2] = char('0' + ms % 10);
    }
    return table;
}
inline constexpr MillisecondDigits kMillisecondDigits = MakeMillisecondDigits();

// --- the prefixes ----------------------------------------------------------

// A record type's prefix, kept in sixteen bytes that may all be read: a
// line takes a prefix with one move of that size. Empty for the banner.
class TypePrefix {
public:
    static constexpr size_t kCapacity = 16;

    constexpr TypePrefix() = default;
    constexpr explicit TypePrefix(std::string_view text)
        : m_nSize(text.size())
    {
        for (size_t i = 0; i < text.size() && i < kCapacity; ++i)
            m_bytes[i] = text[i];
    }
    constexpr size_t size() const { return m_nSize; }
    // The sixteen bytes, the prefix and zeros after it.
    constexpr const char* Padded() const { return m_bytes; }
    constexpr operator std::string_view() const { return {m_bytes, m_nSize}; }

private:
    char m_bytes[kCapacity] = {};
    size_t m_nSize = 0;
};

// The UTF-8 prefix of a record type: "  " for 0, 3 and unknown values,
// else a blank, a marker sign, a two-character word and U+FF1A.
inline const TypePrefix& LogTypePrefix(int nLogType)
{
    static constexpr TypePrefix kPrefixes[] = {
        TypePrefix("  "),          // ELT_Log_ALL
        TypePrefix(" ~调试："),    // ELT_Log_Debug
        TypePrefix(" ×错误："),    // ELT_Log_Error
        TypePrefix("  "),          // ELT_Log_File
        TypePrefix(" √操作："),    // ELT_Log_Operator
        TypePrefix(" *按键："),    // ELT_Log_KeyDown
        TypePrefix(" +普通："),    // ELT_Log_Common
    };
    static_assert(std::string_view(" ~调试：").size() <= TypePrefix::kCapacity);
    return unsigned(nLogType) < std::size(kPrefixes) ? kPrefixes[nLogType] : kPrefixes[0];
}

// The prefixed text of a record: GetLogText(2, "x") == " ×错误：x".
QString GetLogText(int nLogType, const QString& strLog);

// --- the banner ------------------------------------------------------------

// The banner text: one blank and 88 "=" signs. A banner line (stamp, blank,
// banner, CR LF) marks where a run of the host begins in a local-mode daily
// file.
inline constexpr std::string_view gszFirstChar =
    " ========================================================================================";
// The same as a QString, built at load before theApp (instance.cpp).
extern const QString gstrFirstChar;

// --- the line --------------------------------------------------------------

// Appends one record line, stamp + " " + prefix + text + CR LF, to an open
// file with one system call. False when bytes were lost. nRecords: what
// the line's loss counts (LogFile::Write), 1 for a record.
bool WriteString2File(LogFile& fileLog, const ClockReading& clock, const TypePrefix& prefix,
                      std::string_view text, qint64 nRecords = 1);

// The text of the line that tells of lost records, written with the error
// prefix: 3, "2024-03-05 09:05:03:007" -> "记录丢失：3 条，自 2024-03-05 09:05:03:007 起"
// (3 records lost since that stamp).
QByteArray LossText(qint64 nLost, const char* szSinceStamp);

#endif // RVQLOG_RECORDFORMAT_H

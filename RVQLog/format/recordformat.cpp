#include "format/recordformat.h"

#include "runtime/cancellation.h"
#include "disk/logfile.h"

#include <QByteArray>

#include <cstring>

namespace {

constexpr size_t kLineOnStack = 4096;

void PutDigits(char* out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// Copies bytes to out and returns the end (an empty view may hold null).
// Up to 16 bytes, every prefix, go as two overlapping moves of a fixed
// size, which need no call. Inlined into the one function that builds a
// line: it runs three times for every record.
[[gnu::always_inline]] inline char* Put(char* out, std::string_view bytes)
{
    const char* in = bytes.data();
    const size_t n = bytes.size();
    if (n > 16) {
        memcpy(out, in, n);
    } else if (n >= 8) {
        memcpy(out, in, 8);
        memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4) {
        memcpy(out, in, 4);
        memcpy(out + n - 4, in + n - 4, 4);
    } else if (n >= 2) {
        memcpy(out, in, 2);
        memcpy(out + n - 2, in + n - 2, 2);
    } else if (n == 1) {
        *out = *in;
    }
    return out + n;
}

// Puts stamp, blank and prefix at out; returns the end. The prefix goes
// as its sixteen bytes, far below the buffer's size.
char* PutHead(char* out, const ClockReading& clock, const TypePrefix& prefix)
{
    out = Put(out, std::string_view(clock.stamp, kStampSize));
    *out++ = ' ';
    memcpy(out, prefix.Padded(), TypePrefix::kCapacity);
    return out + prefix.size();
}

// A line longer than the buffer goes out as stamp and blank, prefix, text
// and CR LF, in one system call still. Out of line: it is rare, and its
// vector would weigh on every usual line's frame.
[[gnu::noinline]] bool WriteLongLine(LogFile& fileLog, const ClockReading& clock,
                                     const TypePrefix& prefix, std::string_view text,
                                     qint64 nRecords)
{
    HoldOffCancellation(); // writes through the C library
    char head[kStampSize + 1];
    memcpy(head, clock.stamp, kStampSize);
    head[kStampSize] = ' ';
    return fileLog.Write(std::string_view(head, sizeof head), prefix, text, "\r\n", nRecords);
}

} // namespace

ClockReading ClockReadingAt(qint64 msecsSinceEpoch, const std::tm& local, int msec)
{
    ClockReading r;
    r.msecsSinceEpoch = msecsSinceEpoch;
    const int year = local.tm_year + 1900;
    r.day = year * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    char* s = r.stamp;
    PutDigits(s, year, 4);
    s[4] = '-';
    PutDigits(s + 5, local.tm_mon + 1, 2);
    s[7] = '-';
    PutDigits(s + 8, local.tm_mday, 2);
    s[10] = ' ';
    PutDigits(s + 11, local.tm_hour, 2);
    s[13] = ':';
    PutDigits(s + 14, local.tm_min, 2);
    s[16] = ':';
    PutDigits(s + 17, local.tm_sec, 2);
    s[19] = ':';
    PutDigits(s + 20, msec, 3);
    s[23] = '\0';

    for (int i = 0; i < 10; ++i)
        r.date[i] = s[i];
    r.date[10] = '\0';
    r.time[0] = s[11];
    r.time[1] = s[12];
    r.time[2] = s[14];
    r.time[3] = s[15];
    r.time[4] = s[17];
    r.time[5] = s[18];
    r.time[6] = '\0';
    return r;
}

QString GetLogText(int nLogType, const QString& strLog)
{
    const std::string_view prefix = LogTypePrefix(nLogType);
    return QString::fromUtf8(prefix.data(), int(prefix.size())) + strLog;
}

bool WriteString2File(LogFile& fileLog, const ClockReading& clock, const TypePrefix& prefix,
                      std::string_view text, qint64 nRecords)
{
    // A usual line is built in one buffer on the stack: write(2) takes one
    // buffer faster than writev takes the parts, by more than the copy
    // costs.
    const size_t size = kStampSize + 1 + prefix.size() + text.size() + 2;
    if (size > kLineOnStack)
        return WriteLongLine(fileLog, clock, prefix, text, nRecords);
    char line[kLineOnStack];
    char* end = PutHead(line, clock, prefix);
    end = Put(end, text);
    *end++ = '\r';
    *end++ = '\n';
    return fileLog.WriteLine(std::string_view(line, size), nRecords);
}

QByteArray LossText(qint64 nLost, const char* szSinceStamp)
{
    return QByteArrayLiteral("记录丢失：") + QByteArray::number(nLost) + QByteArrayLiteral(" 条，自 ")
        + QByteArray(szSinceStamp, int(kStampSize)) + QByteArrayLiteral(" 起");
}

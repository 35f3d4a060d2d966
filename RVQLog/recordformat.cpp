#include "clock.h"
#include "logfile.h"
#include "rvqlog_p.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr std::string_view kUnmarked = "  ";
constexpr size_t kStampSize = 23;
constexpr size_t kLineOnStack = 4096;

// Copies bytes to out and returns the end (an empty view may hold null).
char* Put(char* out, std::string_view bytes)
{
    if (!bytes.empty())
        memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// Puts stamp, blank and prefix at out; returns the end. The prefixes are
// at most 13 bytes, far below the buffer's size.
char* PutHead(char* out, const ClockReading& clock, std::string_view prefix)
{
    out = Put(out, std::string_view(clock.stamp, kStampSize));
    *out++ = ' ';
    return Put(out, prefix);
}

} // namespace

std::string_view LogTypePrefix(int nLogType)
{
    switch (nLogType) {
    case ELT_Log_Debug:
        return " ~调试：";
    case ELT_Log_Error:
        return " ×错误：";
    case ELT_Log_Operator:
        return " √操作：";
    case ELT_Log_KeyDown:
        return " *按键：";
    case ELT_Log_Common:
        return " +普通：";
    default:
        return kUnmarked;
    }
}

QString GetLogText(int nLogType, const QString& strLog)
{
    const std::string_view prefix = LogTypePrefix(nLogType);
    return QString::fromUtf8(prefix.data(), int(prefix.size())) + strLog;
}

bool WriteString2File(LogFile& fileLog, const ClockReading& clock, std::string_view prefix,
                      std::string_view text)
{
    // A usual line is built in one buffer on the stack: write(2) takes one
    // buffer faster than writev takes the parts, by more than the copy
    // costs. A long one goes out as stamp with prefix, text and CR LF.
    char line[kLineOnStack];
    const size_t size = kStampSize + 1 + prefix.size() + text.size() + 2;
    char* end = PutHead(line, clock, prefix);
    if (size > sizeof line)
        return fileLog.Write(std::string_view(line, size_t(end - line)), text, "\r\n");
    end = Put(end, text);
    *end++ = '\r';
    *end++ = '\n';
    return fileLog.WriteLine(std::string_view(line, size));
}

void Diagnose(const char* szLabel, const QString& strValue)
{
    qDebug().noquote().nospace() << QString::fromUtf8(szLabel) << strValue;
}

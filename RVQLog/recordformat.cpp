#include "clock.h"
#include "logfile.h"
#include "rvqlog_p.h"

#include <QDebug>

namespace {

constexpr std::string_view kUnmarked = "  ";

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
    // " " joins stamp and prefix; stamp, blank and prefix are one part.
    char head[23 + 1 + 16];
    const std::string_view stamp(clock.stamp, 23);
    size_t n = 0;
    for (char c : stamp)
        head[n++] = c;
    head[n++] = ' ';
    for (char c : prefix)
        head[n++] = c;
    return fileLog.Write(std::string_view(head, n), text, "\r\n");
}

void Diagnose(const char* szLabel, const QString& strValue)
{
    qDebug().noquote().nospace() << QString::fromUtf8(szLabel) << strValue;
}

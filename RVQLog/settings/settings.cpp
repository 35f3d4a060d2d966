#include "settings/settings.h"

#include "settings/inireader.h"

#include <QTextCodec>

#include <limits>

namespace {

// An integer key: a number outside the range of int is no number, and
// counts as 0 like any other value that is not a number.
int IntOrZero(const IniValue& value)
{
    int n = 0;
    return value.ToInt(&n) ? n : 0;
}

// The log directory is one directory inside the base directory.
bool IsSingleDirName(const QString& name)
{
    return !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

// A whole number within [nMin, nMax]; absent: nDefault; anything else
// keeps nDefault too, with a diagnostic that names the key and value.
qint64 BoundedOr(IniReader& ini, const char* szKey, qint64 nMin, qint64 nMax, qint64 nDefault,
                 SettingsComplaints* pComplaints)
{
    const IniValue value = ini.Value(QStringLiteral("system/") + QLatin1String(szKey));
    if (value.IsNull())
        return nDefault;
    int n = 0;
    if (value.ToInt(&n) && n >= nMin && n <= nMax)
        return n;
    pComplaints->emplace_back("配置值无效，未采用：",
                              QLatin1String(szKey) + QLatin1Char('=') + value.ToString());
    return nDefault;
}

} // namespace

Settings ReadDebugIni(const QByteArray* pBytes, const Settings& previous,
                      SettingsComplaints* pComplaints)
{
    IniReader ini(pBytes ? *pBytes : QByteArray(), QTextCodec::codecForName("GB2312"));
    Settings next;
    // 0 when absent; without a file, LogSaveDay and ServerLog stay as they
    // were.
    next.m_nDebug = IntOrZero(ini.Value(QStringLiteral("system/Debug")));
    next.m_nLogSaveDay = pBytes ? IntOrZero(ini.Value(QStringLiteral("system/LogSaveDay")))
                                : previous.m_nLogSaveDay;
    next.m_nServerLog = pBytes ? IntOrZero(ini.Value(QStringLiteral("system/ServerLog")))
                               : previous.m_nServerLog;

    // These keep their value when absent.
    const QString dirName = ini.Value(QStringLiteral("system/LogDirName")).ToString();
    next.m_strLogDirName = previous.m_strLogDirName;
    if (!IsSingleDirName(dirName))
        pComplaints->emplace_back("日志目录名无效，未采用：", dirName);
    else if (!dirName.isEmpty())
        next.m_strLogDirName = dirName;
    const IniValue merge = ini.Value(QStringLiteral("system/MergeDebugLog"));
    next.m_nMergeDebugLog = merge.IsNull() ? previous.m_nMergeDebugLog : IntOrZero(merge);
    const IniValue ip = ini.Value(QStringLiteral("system/LocalIP"));
    next.m_strLocalIP = ip.IsNull() ? previous.m_strLocalIP : ip.ToString();

    // The operator's file settings; without the keys, the fixed defaults.
    const auto bounded = [&](const char* szKey, qint64 nMin, qint64 nMax, qint64 nDefault) {
        return BoundedOr(ini, szKey, nMin, nMax, nDefault, pComplaints);
    };
    next.m_nMaxFileSize = bounded("MaxFileMB", 1, 1024, gFileMaxSize >> 20) << 20;
    next.m_nHeartMSecs = bounded("HeartSecond", 1, 86400, gLogHeartSecond) * 1000;
    next.m_bSharedRotation = bounded("SharedRotation", 0, 1, 0) == 1;
    next.m_bContinuationLines = bounded("ContinuationLines", 0, 1, 0) == 1;
    // How far a record is taken towards the disk; off without the key.
    next.m_durability = Durability(bounded("Durable", 0, 2, 0));
    next.m_nDurableWindowMs = int(bounded("DurableWindowMS", kDurableWindowMinMs,
                                          kDurableWindowMaxMs, kDurableWindowDefaultMs));
    // The tree's upkeep while the host runs: off without the keys.
    const qint64 nMaxMB = std::numeric_limits<int>::max();
    next.m_bRetentionOnDateChange = bounded("RetentionOnDateChange", 0, 1, 0) == 1;
    next.m_caps.maxBytes = bounded("LogMaxMB", 0, nMaxMB, 0) << 20;
    next.m_caps.minFreeBytes = bounded("MinFreeMB", 0, nMaxMB, 0) << 20;
    return next;
}

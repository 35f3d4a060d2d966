/*
 * Turns three [system] keys into an UpkeepSettings. Each key passes through one range check, and
 * whatever fails it comes back as 0, the value that means off.
 */
#include "upkeepsettings.h"

#include "inireader.h"
#include "rvqlog_p.h"

#include <limits>

namespace {

// 64 bits wide so that the products below are too: the largest accepted size, 2147483647, gives
// 2251799812636672 bytes, while an int would already overflow at 2048.
const qint64 kMiB = 1024 * 1024;

// The key's number when it lies in [0, nMax]; otherwise 0, reported
// unless the key is absent.
int KeyInRange(IniReader& ini, const QString& key, int nMax)
{
    const IniValue value = ini.Value(QStringLiteral("system/") + key);
    if (value.IsNull())
        return 0;
    int n = 0;
    if (value.ToInt(&n) && n >= 0 && n <= nMax)
        return n;
    Diagnose("配置项无效，未采用：", key + QLatin1Char('=') + value.ToString());
    return 0;
}

} // namespace

UpkeepSettings ReadUpkeepSettings(IniReader& ini)
{
    const int nMaxMB = std::numeric_limits<int>::max();
    UpkeepSettings settings;
    settings.bRetentionOnDateChange =
        KeyInRange(ini, QStringLiteral("RetentionOnDateChange"), 1) == 1;
    settings.caps.maxBytes = KeyInRange(ini, QStringLiteral("LogMaxMB"), nMaxMB) * kMiB;
    settings.caps.minFreeBytes = KeyInRange(ini, QStringLiteral("MinFreeMB"), nMaxMB) * kMiB;
    return settings;
}

// The Debug.ini keys that keep a long-running host's log tree in bounds:
// RetentionOnDateChange, LogMaxMB and MinFreeMB.
#ifndef RVQLOG_UPKEEPSETTINGS_H
#define RVQLOG_UPKEEPSETTINGS_H

#include "diskcaps.h"

class IniReader;

struct UpkeepSettings {
    // The retention pass also runs at the first record of each new day.
    bool bRetentionOnDateChange = false;
    DiskCaps caps;
};

// Reads the three keys of [system]. An absent key, and 0, is off. A value
// out of range (RetentionOnDateChange other than 0 or 1, a negative size)
// or not a number is off as well, and reported as "配置项无效，未采用："
// followed by key=value:  LogMaxMB=-5 -> off, "配置项无效，未采用：LogMaxMB=-5".
UpkeepSettings ReadUpkeepSettings(IniReader& ini);

#endif // RVQLOG_UPKEEPSETTINGS_H

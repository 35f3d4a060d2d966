// Settings: what Debug.ini says, as one value.
//
// Reading the file is a pure function from its bytes (and the settings
// before) to the next settings; the registry publishes each result as one
// immutable object that records read without a lock (CRVApp::Current).
//
// To add a key:
//   1. a member below, with the value it has without the key;
//   2. one line in ReadDebugIni (settings.cpp) that reads it, usually
//      BoundedOr with its range, which also reports a value out of range;
//   3. its rows in tests/tst_settings.cpp.
// A key that is absent gets the same value as when the whole file is
// missing, unless it is one of the few the library keeps then (see
// ReadDebugIni). Records see it through the published object: through
// LogContext if a channel needs it (CRVApp::ContextForRecord), or through
// CRVApp::Current.
#ifndef RVQLOG_SETTINGS_H
#define RVQLOG_SETTINGS_H

#include "upkeep/diskcaps.h"
#include "disk/durability.h"
#include "rvqlog_p.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

struct Settings {
    // [system] keys of the original switches. Debug, LogSaveDay and
    // ServerLog count as 0 when absent; LogDirName, MergeDebugLog and
    // LocalIP keep the value they had.
    int m_nDebug = 0;       // Debug > 0: debug records are written
    int m_nLogSaveDay = 0;  // the retention period in days; < 1: 180
    int m_nServerLog = 0;   // the mode of logs registered without one
    QString m_strLogDirName = QStringLiteral("Log");
    int m_nMergeDebugLog = 1;
    QString m_strLocalIP;

    // The operator's file settings.
    qint64 m_nMaxFileSize = gFileMaxSize;  // MaxFileMB, in bytes
    qint64 m_nHeartMSecs = gLogHeartMSecs; // HeartSecond, in milliseconds
    bool m_bSharedRotation = false;        // SharedRotation=1
    // ContinuationLines=1: a mark after every line break of a record's
    // text (format/continuationlines.h).
    bool m_bContinuationLines = false;
    // How far a record is taken towards the disk (Durable, DurableWindowMS).
    Durability m_durability = Durability::Off;
    int m_nDurableWindowMs = kDurableWindowDefaultMs;
    // The tree's upkeep while the host runs.
    bool m_bRetentionOnDateChange = false; // RetentionOnDateChange=1
    DiskCaps m_caps;                       // LogMaxMB, MinFreeMB
};

// What reading a file found wrong, in order: a diagnostic's label and value.
using SettingsComplaints = std::vector<std::pair<const char*, QString>>;

// The settings after reading Debug.ini's bytes (GB2312 text, QSettings'
// INI syntax); pBytes null: there is no file. previous gives the keys that
// keep their value. Each value refused is added to *pComplaints:
//   "[system]\nDebug=1\n"       -> m_nDebug 1, the rest as without a file
//   "[system]\nMaxFileMB=0\n"   -> m_nMaxFileSize 10485760, complaint
//                                  ("配置值无效，未采用：", "MaxFileMB=0")
//   "[system]\nLogDirName=a/b\n" -> m_strLogDirName kept, complaint
//                                  ("日志目录名无效，未采用：", "a/b")
Settings ReadDebugIni(const QByteArray* pBytes, const Settings& previous,
                      SettingsComplaints* pComplaints);

#endif // RVQLOG_SETTINGS_H

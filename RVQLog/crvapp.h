// CRVApp: the library's one application object behind the C interface.
#ifndef RVQLOG_CRVAPP_H
#define RVQLOG_CRVAPP_H

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <string_view>

class CRVLog;

// Holds the registry of named logs, the base directory, the log root and
// the settings of Debug.ini. Built at load, destroyed at unload or exit.
class CRVApp {
public:
    CRVApp();
    ~CRVApp();

    // Registers strLogName in the mode of the ServerLog setting. Returns 1.
    int Initial(const QString& strLogName);
    // Registers strLogName (nServerLog 0 local, else server mode). While no
    // base directory is known, a strPath of two or more characters becomes
    // it. The first registration runs the retention pass. Takes the
    // registry lock. Returns 1.
    int InitialEx(const QString& strLogName, int nServerLog, const QString& strPath);
    // Hands one record to the log named szLogName (UTF-8 as Utf8Arg stores
    // it), refreshing Debug.ini first when 120 s have passed. Takes the
    // registry lock for the whole record. Returns 1.
    int WriteLog(std::string_view szLogName, int nLogType, std::string_view strLog);
    // Closes and destroys every registered log. Returns 1.
    int Release();
    // The direct file log: one record appended to strFilePath under its own
    // lock, never the registry lock. 1 when written, 0 when not opened.
    int WriteFileLog(const QString& strFilePath, std::string_view strLog);
    // Copies m_strLocalIP into szIP; the results of GetLocalIPFromIni.
    int GetLocalIPFromIni(char* szIP, int nsize);

    QList<CRVLog*> m_ayRVLog;

private:
    CRVApp(const CRVApp&);
    CRVApp& operator=(const CRVApp&);

    // The registered log of that exact name (UTF-8), or null. Under the lock.
    CRVLog* FindLog(std::string_view szLogName) const;
    int DeleteLog();
    int GetDebugConfig();
    void SetLogRoot();

    QMutex m_mutexApp;
    QString m_strHasDeleteLogDate;
    int m_nLogSaveDay;
    qint64 m_tLastTime; // milliseconds since the epoch of the last refresh
    std::atomic<int> m_nServerLog;
    int m_nMergeDebugLog;

public:
    std::atomic<int> m_nDebug;
    QString m_strLogDir;
    QString m_strAppDir;
    QString m_strLogDirName;
    QString m_strLocalIP;
};

extern CRVApp theApp;

#endif // RVQLOG_CRVAPP_H

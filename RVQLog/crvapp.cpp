#include "crvapp.h"

#include "clock.h"
#include "crvlog.h"
#include "rvqlog_p.h"
#include "spinninglocker.h"
#include "treemodes.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <cstring>
#include <new>
#include <sys/stat.h>

CRVApp::CRVApp()
    : m_nLogSaveDay(180)
    , m_tLastTime(CurrentMSecsSinceEpoch())
    , m_nServerLog(0)
    , m_nMergeDebugLog(1)
    , m_nDebug(0)
{
    // Asking without an application object would only print a warning.
    if (QCoreApplication::instance())
        m_strAppDir = QCoreApplication::applicationDirPath();
    // By default log directories and files are shared by every user of the
    // machine: they get exactly the modes they are created with (0777,
    // 0666). Modes the operator chose leave the host's umask alone.
    if (GetTreeModes().clearUmask)
        ::umask(0);
    m_strLogDirName = QStringLiteral("Log");
    if (!m_strAppDir.isEmpty()) {
        GetDebugConfig();
        SetLogRoot();
    }
}

CRVApp::~CRVApp()
{
    Release();
}

void CRVApp::SetLogRoot()
{
    m_strLogDir = m_strAppDir + QLatin1Char('/') + m_strLogDirName + QLatin1Char('/');
    CreateDir(m_strLogDir);
}

int CRVApp::Initial(const QString& strLogName)
{
    return InitialEx(strLogName, m_nServerLog.load(), QString());
}

int CRVApp::InitialEx(const QString& strLogName, int nServerLog, const QString& strPath)
{
    QMutexLocker lock(&m_mutexApp);
    if (m_strAppDir.isEmpty() && strPath.size() > 1) {
        QString base = strPath;
        if (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        m_strAppDir = base;
        // The log root is fixed before this directory's Debug.ini is read,
        // so its LogDirName does not move it.
        SetLogRoot();
        GetDebugConfig();
    }
    if (m_strHasDeleteLogDate.isEmpty())
        DeleteLog();

    const QByteArray name = strLogName.toUtf8();
    if (FindLog(std::string_view(name.constData(), size_t(name.size()))))
        return 1;
    auto* log = new (std::nothrow) CRVLog;
    if (!log)
        return 1;
    log->Initial(strLogName, nServerLog, m_nMergeDebugLog);
    m_ayRVLog.append(log);
    return 1;
}

int CRVApp::WriteLog(std::string_view szLogName, int nLogType, std::string_view strLog)
{
    SpinningLocker lock(m_mutexApp);
    const qint64 now = CurrentMSecsSinceEpoch();
    if (now - gLogHeartMSecs > m_tLastTime) {
        m_tLastTime = now;
        GetDebugConfig();
    }
    if (CRVLog* log = FindLog(szLogName))
        log->WriteLog(nLogType, strLog);
    return 1;
}

CRVLog* CRVApp::FindLog(std::string_view szLogName) const
{
    // A walk in registration order: hosts register a handful of names.
    for (CRVLog* log : m_ayRVLog) {
        if (log->HasName(szLogName))
            return log;
    }
    return nullptr;
}

int CRVApp::Release()
{
    QMutexLocker lock(&m_mutexApp);
    for (CRVLog* log : qAsConst(m_ayRVLog)) {
        log->Release();
        delete log;
    }
    m_ayRVLog.clear();
    return 1;
}

int CRVApp::GetLocalIPFromIni(char* szIP, int nsize)
{
    if (nsize <= 0)
        return -1;
    if (!szIP)
        return -2;
    QString ip;
    {
        QMutexLocker lock(&m_mutexApp);
        ip = m_strLocalIP;
    }
    if (ip.isEmpty())
        return 0;
    const QByteArray bytes = ip.toUtf8();
    if (bytes.size() >= nsize)
        return -3;
    memcpy(szIP, bytes.constData(), size_t(bytes.size()));
    szIP[bytes.size()] = '\0';
    return 1;
}

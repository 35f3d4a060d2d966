// Debug.ini: the operator's switches, read from the base directory.
#include "crvapp.h"

#include <QFileInfo>
#include <QSettings>
#include <QTextCodec>
#include <QVariant>

int CRVApp::GetDebugConfig()
{
    const QString path = m_strAppDir + QStringLiteral("/Debug.ini");
    const QFileInfo info(path);
    if (!info.exists()) {
        m_nDebug.store(0);
        return 0;
    }
    if (!info.isFile()) {
        // Only a regular file is read: opening a FIFO would block the host,
        // at load or under the registry lock, until someone writes to it.
        // Anything else delivers no key, like a file that cannot be read.
        m_nDebug.store(0);
        m_nLogSaveDay = 0;
        m_nServerLog.store(0);
        return 1;
    }
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec(QTextCodec::codecForName("GB2312"));

    // Debug, LogSaveDay and ServerLog count as 0 when absent; the other
    // three keep their value.
    m_nDebug.store(ini.value(QStringLiteral("/system/Debug")).toInt());
    m_nLogSaveDay = ini.value(QStringLiteral("/system/LogSaveDay")).toInt();
    m_nServerLog.store(ini.value(QStringLiteral("/system/ServerLog")).toInt());

    const QString dirName = ini.value(QStringLiteral("/system/LogDirName")).toString();
    if (!dirName.isEmpty())
        m_strLogDirName = dirName;
    const QVariant merge = ini.value(QStringLiteral("/system/MergeDebugLog"));
    if (!merge.isNull())
        m_nMergeDebugLog = merge.toInt();
    const QVariant ip = ini.value(QStringLiteral("/system/LocalIP"));
    if (!ip.isNull())
        m_strLocalIP = ip.toString();
    return 1;
}

// Debug.ini: the operator's switches, read from the base directory.
#include "crvapp.h"

#include <QFileInfo>
#include <QSettings>
#include <QTextCodec>
#include <QVariant>

#include <memory>

int CRVApp::GetDebugConfig()
{
    const QString path = m_strAppDir + QStringLiteral("/Debug.ini");
    const QFileInfo info(path);
    if (!info.exists()) {
        m_nDebug.store(0);
        return 0;
    }
    // Only a regular file is opened: opening a FIFO would block the host, at
    // load or under the registry lock, until someone writes to it. Anything
    // else delivers no key, like a file that cannot be read.
    std::unique_ptr<QSettings> ini;
    if (info.isFile()) {
        ini = std::make_unique<QSettings>(path, QSettings::IniFormat);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        ini->setIniCodec(QTextCodec::codecForName("GB2312"));
#endif
    }
    const auto value = [&ini](const char* szKey) {
        return ini ? ini->value(QLatin1String(szKey)) : QVariant();
    };

    // Debug, LogSaveDay and ServerLog count as 0 when absent; the other
    // three keep their value.
    m_nDebug.store(value("/system/Debug").toInt());
    m_nLogSaveDay = value("/system/LogSaveDay").toInt();
    m_nServerLog.store(value("/system/ServerLog").toInt());

    const QString dirName = value("/system/LogDirName").toString();
    if (!dirName.isEmpty())
        m_strLogDirName = dirName;
    const QVariant merge = value("/system/MergeDebugLog");
    if (!merge.isNull())
        m_nMergeDebugLog = merge.toInt();
    const QVariant ip = value("/system/LocalIP");
    if (!ip.isNull())
        m_strLocalIP = ip.toString();
    return 1;
}

// Debug.ini: the operator's switches, read from the base directory.
#include "crvapp.h"

#include "diagnostics.h"
#include "inireader.h"
#include "rvqlog_p.h"

#include <QFile>
#include <QTextCodec>

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings file holds a few lines. Anything longer is not read at all:
// reading it, under the registry lock at every refresh, would stall every
// writer, and a part of it could cut a line (LogSaveDay=30 read as 3).
const qint64 gIniMaxSize = 64 * 1024;

enum class IniFile {
    Missing,    // nothing at the path
    Unreadable, // something, but no keys: not a regular file, not readable, too long
    Read,
};

// Reads at most gIniMaxSize bytes of one regular file. O_NONBLOCK: opening
// a FIFO must not block the host until someone writes to it.
IniFile ReadIniFile(const QString& path, QByteArray* pBytes)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        struct stat st;
        return ::stat(name.constData(), &st) == 0 ? IniFile::Unreadable : IniFile::Missing;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return IniFile::Unreadable;
    }
    // One byte more than allowed tells a file that grew since fstat.
    QByteArray bytes(int(gIniMaxSize) + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return IniFile::Unreadable;
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > gIniMaxSize) {
        Diagnose("配置文件过大，未读取：", path);
        return IniFile::Unreadable;
    }
    bytes.truncate(int(got));
    *pBytes = bytes;
    return IniFile::Read;
}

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
qint64 BoundedOr(IniReader& ini, const char* szKey, qint64 nMin, qint64 nMax, qint64 nDefault)
{
    const IniValue value = ini.Value(QStringLiteral("system/") + QLatin1String(szKey));
    if (value.IsNull())
        return nDefault;
    int n = 0;
    if (value.ToInt(&n) && n >= nMin && n <= nMax)
        return n;
    Diagnose("配置值无效，未采用：", QLatin1String(szKey) + QLatin1Char('=') + value.ToString());
    return nDefault;
}

} // namespace

int CRVApp::GetDebugConfig()
{
    const QString path = m_strAppDir + QStringLiteral("/Debug.ini");
    QByteArray bytes;
    if (ReadIniFile(path, &bytes) == IniFile::Missing) {
        m_nDebug.store(0);
        m_nMaxFileSize.store(gFileMaxSize);
        m_nHeartMSecs.store(gLogHeartMSecs);
        m_bSharedRotation.store(false);
        m_bRetentionOnDateChange.store(false);
        m_caps = DiskCaps();
        m_nDurability.store(int(Durability::Off));
        return 0;
    }
    // A file that delivers no bytes delivers no key, like one without them.
    IniReader ini(bytes, QTextCodec::codecForName("GB2312"));

    // Debug, LogSaveDay and ServerLog count as 0 when absent; the other
    // three keep their value.
    m_nDebug.store(IntOrZero(ini.Value(QStringLiteral("system/Debug"))));
    m_nLogSaveDay = IntOrZero(ini.Value(QStringLiteral("system/LogSaveDay")));
    m_nServerLog.store(IntOrZero(ini.Value(QStringLiteral("system/ServerLog"))));

    const QString dirName = ini.Value(QStringLiteral("system/LogDirName")).ToString();
    if (!IsSingleDirName(dirName))
        Diagnose("日志目录名无效，未采用：", dirName);
    else if (!dirName.isEmpty())
        m_strLogDirName = dirName;
    const IniValue merge = ini.Value(QStringLiteral("system/MergeDebugLog"));
    if (!merge.IsNull())
        m_nMergeDebugLog = IntOrZero(merge);
    const IniValue ip = ini.Value(QStringLiteral("system/LocalIP"));
    if (!ip.IsNull())
        m_strLocalIP = ip.ToString();

    // The operator's file settings; without the keys, the fixed defaults.
    m_nMaxFileSize.store(BoundedOr(ini, "MaxFileMB", 1, 1024, gFileMaxSize >> 20) << 20);
    m_nHeartMSecs.store(BoundedOr(ini, "HeartSecond", 1, 86400, gLogHeartSecond) * 1000);
    m_bSharedRotation.store(BoundedOr(ini, "SharedRotation", 0, 1, 0) == 1);
    // How far a record is taken towards the disk; off without the key.
    m_nDurability.store(int(BoundedOr(ini, "Durable", 0, 2, 0)));
    m_nDurableWindowMs.store(int(BoundedOr(ini, "DurableWindowMS", kDurableWindowMinMs,
                                           kDurableWindowMaxMs, kDurableWindowDefaultMs)));
    // The tree's upkeep while the host runs: off without the keys.
    const qint64 nMaxMB = std::numeric_limits<int>::max();
    m_bRetentionOnDateChange.store(BoundedOr(ini, "RetentionOnDateChange", 0, 1, 0) == 1);
    m_caps.maxBytes = BoundedOr(ini, "LogMaxMB", 0, nMaxMB, 0) << 20;
    m_caps.minFreeBytes = BoundedOr(ini, "MinFreeMB", 0, nMaxMB, 0) << 20;
    return 1;
}

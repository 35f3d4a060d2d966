// Debug.ini: the operator's switches, read from the base directory.
#include "crvapp.h"

#include "runtime/diagnostics.h"
#include "settings/settings.h"
#include "rvqlog_p.h"

#include <QFile>

#include <cerrno>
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

} // namespace

int CRVApp::GetDebugConfig()
{
    const QString path = m_strAppDir + QStringLiteral("/Debug.ini");
    QByteArray bytes;
    const IniFile file = ReadIniFile(path, &bytes);
    // A file that delivers no bytes delivers no key, like one without them.
    const QByteArray* pBytes = file == IniFile::Missing ? nullptr : &bytes;
    SettingsComplaints complaints;
    Settings next = ReadDebugIni(pBytes, Current(), &complaints);
    for (const auto& complaint : complaints)
        Diagnose(complaint.first, complaint.second);
    PublishSettings(std::move(next), pBytes);
    return file == IniFile::Missing ? 0 : 1;
}

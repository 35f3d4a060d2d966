/*
 * Runs powercutfs as a child process with its tree mounted, and steers it through the control file
 * .powercut inside that mount. The constructor returns only once the mount is visible or has
 * failed, leaving either m_bMounted set or a reason in m_strError. Commands and reports go through
 * the mount itself, so they need it up and must come before Unmount().
 */
#include "powercutmount.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A mounted file system has its own device number, so a directory whose st_dev differs from its
// parent's is a mount point. A failed stat counts as not mounted.
bool IsMountPoint(const QString& path)
{
    struct stat here;
    struct stat parent;
    return ::stat(QFile::encodeName(path).constData(), &here) == 0
        && ::stat(QFile::encodeName(path + QStringLiteral("/..")).constData(), &parent) == 0
        && here.st_dev != parent.st_dev;
}

} // namespace

PowerCutMount::PowerCutMount(const QString& state)
    : m_strState(state)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_strError = QStringLiteral("/dev/fuse is missing or not usable: the power-cut tests need "
                                    "FUSE (the fuse3 package and /dev/fuse, as root)");
        return;
    }
    QDir().mkpath(Backing());
    QDir().mkpath(MountPoint());
    m_fs.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_fs.start(QStringLiteral(RVQLOG_POWERCUTFS), {m_strState, MountPoint()});
    if (!m_fs.waitForStarted(5000)) {
        m_strError = QStringLiteral("powercutfs did not start: ") + m_fs.errorString();
        return;
    }
    QElapsedTimer timer;
    timer.start();
    while (!IsMountPoint(MountPoint()) && timer.elapsed() < 10000) {
        // This wait is also the pause of the polling loop: up to 10 ms per round, cut short if the
        // process ends before mounting.
        if (m_fs.waitForFinished(10)) {
            m_strError = QStringLiteral("powercutfs ended with status %1").arg(m_fs.exitCode());
            return;
        }
    }
    m_bMounted = IsMountPoint(MountPoint());
    if (!m_bMounted)
        m_strError = QStringLiteral("powercutfs did not mount within 10 s");
}

PowerCutMount::~PowerCutMount()
{
    Unmount();
}

void PowerCutMount::Unmount()
{
    // Lets the destructor run after an explicit Unmount(), or after a start that failed.
    if (m_fs.state() == QProcess::NotRunning)
        return;
    // Lazy: a host killed at the cut may still hold files open in it.
    QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), QStringLiteral("-z"), MountPoint()});
    if (!m_fs.waitForFinished(10000)) {
        m_fs.kill();
        m_fs.waitForFinished(5000);
    }
    m_bMounted = false;
}

bool PowerCutMount::Command(const QByteArray& command)
{
    QFile control(MountPoint() + QStringLiteral("/.powercut"));
    // Unbuffered, so the write reaches the file system here and its result is the command's
    // answer; a buffered one could report success before anything was sent.
    return control.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && control.write(command) == command.size();
}

bool PowerCutMount::Cut()
{
    return Command("cut\n");
}

bool PowerCutMount::WriteBack()
{
    return Command("writeback\n");
}

bool PowerCutMount::SetRoom(qint64 nBytes)
{
    return Command("room " + QByteArray::number(nBytes) + '\n');
}

QByteArray PowerCutMount::Report() const
{
    QFile control(MountPoint() + QStringLiteral("/.powercut"));
    if (!control.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    return control.readAll().trimmed();
}

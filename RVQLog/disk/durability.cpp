#include "disk/durability.h"

#include "runtime/futex.h"
#include "runtime/librarythread.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool SyncDirectory(const QByteArray& dir)
{
    int fd;
    do {
        fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    ::close(fd);
    return rc == 0;
}

// "/a/b/c.log" -> "/a/b", "c.log" -> ".", "/c.log" -> "/".
QByteArray ParentOf(const QByteArray& path)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const int slash = trimmed.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : trimmed.left(slash);
}

} // namespace

bool SyncFileData(int fd)
{
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

void SyncDirectoriesAbove(const QByteArray& path)
{
    // The file's own directory holds its name; the one above holds the
    // directory's name, which is new when a date directory was just made.
    const QByteArray dir = ParentOf(path);
    SyncDirectory(dir);
    if (dir != "/")
        SyncDirectory(ParentOf(dir));
}

void SyncJob::SyncDirectories()
{
    if (dirsOf.isEmpty())
        return;
    SyncDirectoriesAbove(dirsOf);
    dirsOf.clear();
}

void SyncJob::Run()
{
    if (fd >= 0) {
        SyncFileData(fd);
        ::close(fd);
        fd = -1;
    }
    SyncDirectories();
}

void WindowSyncer::Start()
{
    int expected = kIdle;
    if (!m_nState.compare_exchange_strong(expected, kRunning))
        return;
    if (!StartLibraryThread(&m_thread, &WindowSyncer::Main, this, "rvqlog-window"))
        m_nState.store(kIdle); // a later record tries again
}

void* WindowSyncer::Main(void* self)
{
    static_cast<WindowSyncer*>(self)->Run();
    return nullptr;
}

void WindowSyncer::Run()
{
    // Twice per window: a record written just after one sweep took its
    // files is synced by the next, well within the window.
    while (m_nState.load(std::memory_order_acquire) == kRunning) {
        const int wake = m_nWake.load();
        const long halfMs = m_windowMs() / 2;
        const timespec period = {halfMs / 1000, (halfMs % 1000) * 1000000L};
        if (m_nState.load(std::memory_order_acquire) != kRunning)
            break;
        FutexWait(m_nWake, wake, &period);
        m_sweep();
    }
    m_sweep();
}

void WindowSyncer::Stop()
{
    int expected = kIdle;
    if (m_nState.compare_exchange_strong(expected, kStopped))
        return;
    expected = kRunning;
    if (!m_nState.compare_exchange_strong(expected, kStopping))
        return;
    m_nWake.fetch_add(1);
    FutexWake(m_nWake, 1);
    pthread_join(m_thread, nullptr);
    m_nState.store(kStopped);
}

void WindowSyncer::ForgetInChild()
{
    if (m_nState.load() != kStopped)
        m_nState.store(kIdle);
    m_nWake.store(0);
}

// Durability: how far a record is taken towards stable storage before it
// counts as written (Debug.ini's Durable and DurableWindowMS).
#ifndef RVQLOG_DURABILITY_H
#define RVQLOG_DURABILITY_H

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <pthread.h>

enum class Durability {
    // Handed to the kernel before the call returns; nothing is synced.
    Off = 0,
    // On stable storage before the call returns: the file's data
    // (fdatasync, once per batch of group commit) and, after a file was
    // created, archived or a date directory made, the directories above it.
    PerCall = 1,
    // The caller does not wait; a thread of the library's own syncs every
    // file with unsynced records within the window.
    Window = 2,
};

// DurableWindowMS: its default and bounds.
constexpr int kDurableWindowDefaultMs = 1000;
constexpr int kDurableWindowMinMs = 10;
constexpr int kDurableWindowMaxMs = 60000;

// fdatasync, retried when interrupted. True when done.
bool SyncFileData(int fd);
// Syncs the directory that holds the file at path and the one above it, so
// that a new file, a rename or a new date directory survive a power cut.
// The path is the file system's bytes; a relative path counts from the
// working directory.
void SyncDirectoriesAbove(const QByteArray& path);

// What the window thread does for one file, gathered under the file's
// lock and done after it: a descriptor of its own (dup) whose data to
// sync, and a path whose directories to sync.
struct SyncJob {
    int fd = -1;
    QByteArray dirsOf;
    QByteArray path; // the file's, where the caller needs to know it

    bool IsEmpty() const { return fd < 0 && dirsOf.isEmpty(); }
    // Syncs the directories now, if any, and leaves the data to Run.
    void SyncDirectories();
    // Syncs and closes the descriptor, and syncs the directories if that
    // was not done yet.
    void Run();
};

// The thread that drives the window: started by the first record that
// finds the mode on (never otherwise), it sweeps every log's files twice
// per window, and once more when it is stopped. It blocks every signal, so
// the host's handlers never run on it.
//
// Fork: the child has no such thread; ForgetInChild makes the child's
// first windowed record start its own. Exit and unload: Stop, before any
// log is freed, wakes it, waits for its last sweep and joins it.
class WindowSyncer {
public:
    using Sweep = void (*)();
    // The window's length in milliseconds, asked before every sweep, so
    // that a change takes effect at once.
    using WindowMs = int (*)();

    WindowSyncer(Sweep sweep, WindowMs windowMs)
        : m_sweep(sweep)
        , m_windowMs(windowMs)
    {
    }

    // Starts the thread unless it runs.
    void EnsureRunning()
    {
        if (m_nState.load(std::memory_order_acquire) == kIdle)
            Start();
    }
    // Wakes the thread, lets it sweep once more and joins it. Once.
    void Stop();
    // In a forked child, where the thread is not.
    void ForgetInChild();
    bool IsRunning() const { return m_nState.load() == kRunning; }

private:
    enum { kIdle = 0, kRunning = 1, kStopping = 2, kStopped = 3 };

    [[gnu::noinline]] void Start();
    static void* Main(void* self);
    void Run();

    Sweep m_sweep;
    WindowMs m_windowMs;
    std::atomic<int> m_nState{kIdle};
    std::atomic<int> m_nWake{0};
    pthread_t m_thread{};
};

#endif // RVQLOG_DURABILITY_H

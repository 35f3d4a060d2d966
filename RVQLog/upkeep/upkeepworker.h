// The thread that walks the log tree for the disk caps. A walk of a large
// tree takes long (300,000 files: most of a second), so no record,
// registration or fork() waits for one: the caller that finds a walk due
// only asks for it, and a thread of the library's own walks.
#ifndef RVQLOG_UPKEEPWORKER_H
#define RVQLOG_UPKEEPWORKER_H

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <pthread.h>

// The thread runs only while there is a walk to do: the first request
// starts it, and it ends once no walk is left. It blocks every signal and
// is named "rvqlog-upkeep". A walk holds none of the library's locks.
//
// Fork: the child has no such thread and forgets what the parent had
// asked for (ForgetInChild); its own next request starts its own thread.
// A step of a walk that takes a lock of the C library or of Qt (a time
// zone conversion, a diagnostic) runs inside a ForkFence: a child forked
// meanwhile would inherit the lock held and wait on it for ever, so the
// fork waits for the step (PauseForFork), and no step begins while a fork
// is being made.
// Exit and unload: Stop, after the last call has returned and before
// anything a walk reads is freed, waits for the walk for a bounded time.
class UpkeepWorker {
public:
    // One walk with now as its clock. It looks at stop between entries of
    // the tree and, once stop holds, returns without touching anything
    // more (no deletion, no diagnostic).
    using Walk = std::function<void(qint64 now, const std::atomic<bool>& stop)>;

    // At exit: how long a walk under way may go on to its end, and how
    // long it then gets to see the stop.
    static constexpr int kExitGraceMs = 500;
    static constexpr int kExitStopMs = 1000;
    // How long a fork waits for a fenced step to end; past it (a host's
    // message handler that blocks) the fork goes on.
    static constexpr int kForkWaitMs = 100;

    explicit UpkeepWorker(Walk walk)
        : m_walk(std::move(walk))
    {
    }
    // Stops it unless Stop was called already.
    ~UpkeepWorker() { Stop(); }
    Q_DISABLE_COPY(UpkeepWorker)

    // Asks for a walk as of now and starts the thread unless it runs.
    // Never waits for a walk: one asked for while another runs follows it,
    // and of several asked for meanwhile only the latest is done. One
    // caller at a time (the registry lock); nothing after Stop.
    void Request(qint64 now);
    // Lets a walk under way finish for up to graceMs, then tells it to
    // stop and waits up to stopMs more. A walk still inside one system
    // call after that (a directory read that hangs) is left to end by
    // itself; at process exit it ends with the process. Once: later calls
    // return at once.
    void Stop(int graceMs = kExitGraceMs, int stopMs = kExitStopMs);
    // In a forked child, where the thread is not.
    void ForgetInChild();
    // The fork handlers: before the fork, waits up to kForkWaitMs for a
    // fenced step under way to end, and holds back the next; in the parent
    // after it, lets the walk go on. Safe in a signal handler.
    void PauseForFork();
    void ResumeAfterFork();
    // True while a walk runs or waits to run.
    bool IsBusy() const;

private:
    static void* Main(void* self);
    void Run();
    // Waits up to ms for the thread to end; true when it has.
    bool WaitForEnd(int ms);
    // A fenced step begins once no fork is being made, and ends.
    friend class ForkFence;
    void BeginFencedStep();
    void EndFencedStep();

    Walk m_walk;
    // The clock of the walk asked for; -1: none.
    std::atomic<qint64> m_nPending{-1};
    // 1 from the start of the thread until it is about to return.
    std::atomic<int> m_nAlive{0};
    std::atomic<bool> m_bStop{false};
    // The forks being made (threads may fork at once); 1 while a fenced
    // step runs.
    std::atomic<int> m_nForking{0};
    std::atomic<int> m_nBusy{0};
    bool m_bStopped = false; // Stop has run
    pthread_t m_thread{};
    bool m_bJoinable = false; // a thread was started and not yet joined
};

// For its scope, a step of a walk that may take a lock of the C library or
// of Qt: on an upkeep thread, a fork waits for it and it for a fork (see
// UpkeepWorker); elsewhere (a walk called directly, in tests) nothing.
class ForkFence {
public:
    ForkFence();
    ~ForkFence();
    Q_DISABLE_COPY(ForkFence)

private:
    UpkeepWorker* m_pWorker;
};

#endif // RVQLOG_UPKEEPWORKER_H

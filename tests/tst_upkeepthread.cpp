// The caps walk on the library's upkeep thread: a record, a registration
// and fork() return while a walk of a large tree is under way, and the
// walk still deletes what it should; the thread on its own: requests
// while it walks, the bound of its stop, fork, its signal mask.
//
// A walk is held where it looks at its next entry (the walk's test hook),
// so "under way" is a fact here, not a matter of timing.
#include "crvapp.h"
#include "librarythreads.h"
#include "messagecapture.h"
#include "scopedfakeclock.h"
#include "testfiles.h"
#include "upkeep/upkeepworker.h"

#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TestUpkeepThread : public QObject {
    Q_OBJECT

private slots:
    void callsReturnWhileTheCapsWalkIsUnderWay();
    void requestsWhileWalkingFollowIt();
    void stopLetsAWalkEndThenTellsItToStop();
    void stopLeavesAWalkStuckInTheKernel();
    void forkedChildStartsAThreadOfItsOwn();
    void forkWaitsForTheWalksFencedStep();
    void threadBlocksEverySignalAndEndsWhenIdle();
};

namespace {

const QByteArray kThreadName = "rvqlog-upkeep";

// Holds the walk of the process that installed it at its first step
// until released; a forked child's walks pass.
struct WalkGate {
    static QSemaphore entered;
    static QSemaphore released;
    static std::atomic<bool> held;
    static pid_t owner;

    WalkGate()
    {
        held = false;
        owner = ::getpid();
        gCapsWalkStepHook = &Step;
    }
    ~WalkGate() { gCapsWalkStepHook = nullptr; }

    // Bounded, so that a walk run by the caller itself (what a record or
    // registration must not do) fails the test instead of hanging it.
    static void Step()
    {
        if (::getpid() != owner || held.exchange(true))
            return;
        entered.release();
        released.tryAcquire(1, 60000);
    }
};
QSemaphore WalkGate::entered;
QSemaphore WalkGate::released;
std::atomic<bool> WalkGate::held{false};
pid_t WalkGate::owner = 0;

// count empty files in dir, made through a descriptor (quickly).
bool MakeEmptyFiles(const QString& dir, int count)
{
    if (!QDir().mkpath(dir))
        return false;
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const QByteArray name = "f" + QByteArray::number(i) + ".log";
        const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ok = fd >= 0 && ::close(fd) == 0;
    }
    ::close(dirFd);
    return ok;
}

// The exit status of a child that had to end on its own.
int ExitStatusOf(pid_t child)
{
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A walk for the thread on its own: notes each clock it was asked for;
// the first is held at its start until released.
struct RecordingWalk {
    std::mutex mutex;
    std::vector<qint64> walked;
    QSemaphore entered;
    QSemaphore released;

    UpkeepWorker::Walk Walk()
    {
        return [this](qint64 now, const std::atomic<bool>&) {
            bool hold = false;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                walked.push_back(now);
                hold = walked.size() == 1;
            }
            if (hold) {
                entered.release();
                released.acquire();
            }
        };
    }
    // The first walk, asked for with clock 1, started and held.
    bool StartHeld(UpkeepWorker& worker)
    {
        worker.Request(1);
        return entered.tryAcquire(1, 60000);
    }
    std::vector<qint64> Walked()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return walked;
    }
};

// Idle by its own state first, so that what the walks did is seen.
bool WaitUntilIdle(const UpkeepWorker& worker)
{
    return WaitUntil([&worker] { return !worker.IsBusy(); }) && WaitUntilNoThreadNamed(kThreadName);
}

} // namespace

void TestUpkeepThread::callsReturnWhileTheCapsWalkIsUnderWay()
{
    // theApp itself, so that fork() runs the library's own fork handlers.
    // An old day of 50,000 files (empty) and 2 MiB is over LogMaxMB=1.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.path() + QStringLiteral("/Log/");
    const QString oldDay = root + QStringLiteral("2024-03-01");
    QVERIFY(MakeEmptyFiles(oldDay, 50000));
    QVERIFY(PutFile(oldDay + QStringLiteral("/Main.log"), "", 2 * 1024 * 1024));
    QVERIFY(PutDebugIni(base.path(), "[system]\nLogMaxMB=1\n"));
    MessageCapture diagnostics;
    ScopedFakeClock clock(QStringLiteral("2024-03-05 09:05:03.240"));
    const WalkGate gate;

    // The first registration asks for the walk and returns while it runs.
    QCOMPARE(theApp.InitialEx(QStringLiteral("Main"), 0, base.path()), 1);
    QVERIFY(WalkGate::entered.tryAcquire(1, 60000));
    QCOMPARE(ThreadsNamed(kThreadName), 1);

    // A record that finds the next walk due asks for it and goes on.
    clock.Advance(120001);
    QCOMPARE(theApp.WriteLog("Main", ELT_Log_ALL, "while walking"), 1);
    const QString today = root + QStringLiteral("2024-03-05/Main.log");
    QVERIFY(ReadFile(today).endsWith("while walking\r\n"));
    // Another registration.
    QCOMPARE(theApp.InitialEx(QStringLiteral("Second"), 0, QString()), 1);
    QCOMPARE(theApp.m_ayRVLog.size(), 2);
    // fork(): the child logs at once and ends; it has no walk of its own.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        theApp.WriteLog("Second", ELT_Log_ALL, "from the child");
        const bool written = ReadFile(root + QStringLiteral("2024-03-05/Second.log")).endsWith("from the child\r\n");
        ::_exit(written && ThreadsNamed(kThreadName) == 0 ? 0 : 1);
    }
    QCOMPARE(ExitStatusOf(child), 0);
    QVERIFY(QFile::exists(oldDay));

    // Let go, the walk finishes and deletes the old day; the walk the
    // record asked for follows it, and then the thread ends.
    WalkGate::released.release();
    QVERIFY(WaitUntil([] { return !theApp.IsUpkeepBusy(); }));
    QVERIFY(WaitUntilNoThreadNamed(kThreadName));
    QVERIFY(!QFile::exists(oldDay));
    QVERIFY(QFile::exists(today));
    QCOMPARE(diagnostics.WithLabel(QStringLiteral("超出日志空间上限，删除：")),
             QStringList({QStringLiteral("超出日志空间上限，删除：2024-03-01")}));
    theApp.Release();
}

void TestUpkeepThread::requestsWhileWalkingFollowIt()
{
    RecordingWalk walk;
    UpkeepWorker worker(walk.Walk());
    QVERIFY(walk.StartHeld(worker));
    // Asked for while the first runs: only the latest is done, after it.
    worker.Request(2);
    worker.Request(3);
    worker.Request(4);
    QVERIFY(worker.IsBusy());
    walk.released.release();
    QVERIFY(WaitUntilIdle(worker));
    QCOMPARE(walk.Walked(), std::vector<qint64>({1, 4}));
    // Idle, the next request starts the thread again.
    worker.Request(5);
    QVERIFY(WaitUntilIdle(worker));
    QCOMPARE(walk.Walked(), std::vector<qint64>({1, 4, 5}));
    worker.Stop();
}

void TestUpkeepThread::stopLetsAWalkEndThenTellsItToStop()
{
    // A walk that goes on until it is told to stop: the grace runs out,
    // the stop is seen, the thread is joined.
    QSemaphore entered;
    std::atomic<bool> sawStop{false};
    UpkeepWorker worker([&](qint64, const std::atomic<bool>& stop) {
        entered.release();
        while (!stop.load())
            QThread::msleep(1);
        sawStop = true;
    });
    worker.Request(1);
    QVERIFY(entered.tryAcquire(1, 60000));
    worker.Stop(20, 60000);
    QVERIFY(sawStop.load());
    QVERIFY(!worker.IsBusy());
    QCOMPARE(ThreadsNamed(kThreadName), 0);
    // Stopped: nothing starts again.
    worker.Request(2);
    QVERIFY(!worker.IsBusy());
    QCOMPARE(ThreadsNamed(kThreadName), 0);
}

void TestUpkeepThread::stopLeavesAWalkStuckInTheKernel()
{
    // A walk that never looks at stop (a directory read that hangs): Stop
    // returns all the same, and the walk ends by itself later.
    RecordingWalk walk;
    UpkeepWorker worker(walk.Walk());
    QVERIFY(walk.StartHeld(worker));
    worker.Stop(10, 10);
    QCOMPARE(ThreadsNamed(kThreadName), 1);
    walk.released.release();
    QVERIFY(WaitUntilNoThreadNamed(kThreadName));
    QCOMPARE(walk.Walked(), std::vector<qint64>({1}));
}

void TestUpkeepThread::forkedChildStartsAThreadOfItsOwn()
{
    RecordingWalk walk;
    UpkeepWorker worker(walk.Walk());
    QVERIFY(walk.StartHeld(worker));
    worker.Request(2);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // What the library's fork handler does in the child: the walk
        // under way and the one asked for stay the parent's.
        worker.ForgetInChild();
        bool ok = !worker.IsBusy() && ThreadsNamed(kThreadName) == 0;
        worker.Request(7);
        ok = ok && WaitUntilIdle(worker) && walk.Walked() == std::vector<qint64>({1, 7});
        ::_exit(ok ? 0 : 1);
    }
    QCOMPARE(ExitStatusOf(child), 0);
    walk.released.release();
    QVERIFY(WaitUntilIdle(worker));
    QCOMPARE(walk.Walked(), std::vector<qint64>({1, 2}));
    worker.Stop();
}

void TestUpkeepThread::threadBlocksEverySignalAndEndsWhenIdle()
{
    // The signals a host handles never land on the library's thread.
    std::atomic<bool> allBlocked{false};
    UpkeepWorker worker([&](qint64, const std::atomic<bool>&) {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        bool blocked = true;
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE, SIGRTMIN,
                        SIGRTMAX})
            blocked = blocked && sigismember(&mask, sig) == 1;
        allBlocked = blocked;
    });
    QCOMPARE(ThreadsNamed(kThreadName), 0);
    worker.Request(1);
    QVERIFY(WaitUntilIdle(worker));
    QVERIFY(allBlocked.load());
    QCOMPARE(ThreadsNamed(kThreadName), 0);
    worker.Stop();
}

// A walk's step may take a lock of the C library: converting a root
// archive's time takes the time zone's. A child forked meanwhile would
// inherit it held and wait on it for ever in its own first conversion.
// With the fork handlers' steps around each fork (as the library's own
// handlers take them), a walk that converts all the time, in fenced steps,
// leaves no child waiting.
void TestUpkeepThread::forkWaitsForTheWalksFencedStep()
{
    std::atomic<int> entries{0};
    UpkeepWorker worker([&entries](qint64, const std::atomic<bool>& stop) {
        std::tm local;
        for (time_t t = 0; !stop.load(); t += 3600) {
            const ForkFence fence;
            for (int i = 0; i < 100; ++i)
                localtime_r(&t, &local);
            ++entries;
        }
    });
    worker.Request(1);
    QVERIFY(WaitUntil([&entries] { return entries.load() > 0; }));

    int waiting = 0;
    const int entriesBefore = entries.load();
    for (int i = 0; i < 100; ++i) {
        worker.PauseForFork();
        const pid_t pid = fork();
        if (pid == 0) {
            alarm(1); // a child that waits on the lock ends by the alarm
            const time_t t = time(nullptr);
            std::tm local;
            localtime_r(&t, &local);
            _exit(0);
        }
        worker.ResumeAfterFork();
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && !WIFEXITED(status))
            ++waiting;
    }
    const int entriesBetween = entries.load() - entriesBefore;
    worker.Stop();
    QCOMPARE(waiting, 0);
    QVERIFY(entriesBetween > 0); // the walk went on between the forks
}

QTEST_GUILESS_MAIN(TestUpkeepThread)
#include "tst_upkeepthread.moc"

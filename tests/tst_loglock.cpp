// The lock of one log: only one holder at a time, also when threads sleep
// for it, and every sleeper gets it in turn once the holder lets go.
#include "runtime/loglock.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <memory>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// True while the thread sleeps in futex(2).
bool SleepsOnFutex(pid_t tid)
{
    QFile file(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    return file.open(QIODevice::ReadOnly)
        && file.readAll().startsWith(QByteArray::number(SYS_futex) + ' ');
}

} // namespace

class TestLogLock : public QObject {
    Q_OBJECT

private slots:
    void oneHolderAtATime();
    void sleeperTakesItAfterTheHolder();
    void everySleeperGetsItInTurn();
    void knowsItsHolder();
};

void TestLogLock::oneHolderAtATime()
{
    // Each thread keeps the lock for a while with a plain count: two holders
    // at once lose increments, and a holder seeing another inside fails.
    LogLock lock;
    long count = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Half the threads sleep for it, half only try.
                if (t % 2 == 0) {
                    lock.lock();
                } else {
                    while (!lock.tryLock())
                        std::this_thread::yield();
                }
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                ++count;
                inside.fetch_sub(1);
                lock.unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY(!overlapped);
    QCOMPARE(count, long(kThreads) * kRounds);
}

void TestLogLock::sleeperTakesItAfterTheHolder()
{
    LogLock lock;
    lock.lock();
    QVERIFY(!lock.tryLock());
    std::atomic<bool> taken{false};
    std::thread sleeper([&] {
        lock.lock();
        taken = true;
        lock.unlock();
    });
    // Let the sleeper reach its sleep; it must not get the lock before this.
    QTest::qSleep(50);
    QVERIFY(!taken);
    lock.unlock();
    sleeper.join();
    QVERIFY(taken);
    QVERIFY(lock.tryLock());
    lock.unlock();
}

void TestLogLock::everySleeperGetsItInTurn()
{
    // Several threads asleep on the lock at once: whichever gets it first
    // must still wake the next when it lets go, down to the last. A thread
    // left asleep never returns, so the lock and the threads outlive a
    // failed test (detached) rather than hang it.
    constexpr int kSleepers = 4;
    auto lock = std::make_shared<LogLock>();
    auto holders = std::make_shared<std::atomic<int>>(0);
    auto done = std::make_shared<std::atomic<int>>(0);
    auto tids = std::make_shared<std::vector<std::atomic<pid_t>>>(kSleepers);
    std::vector<std::thread> sleepers;
    struct DetachLeftovers {
        std::vector<std::thread>& threads;
        ~DetachLeftovers()
        {
            for (std::thread& thread : threads) {
                if (thread.joinable())
                    thread.detach();
            }
        }
    } detachLeftovers{sleepers};
    lock->lock();
    for (int i = 0; i < kSleepers; ++i) {
        sleepers.emplace_back([=] {
            (*tids)[size_t(i)] = pid_t(syscall(SYS_gettid));
            lock->lock();
            const int inside = holders->fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            holders->fetch_sub(1);
            lock->unlock();
            done->fetch_add(inside == 0 ? 1 : kSleepers + 1); // two holders at once: never done
        });
    }
    for (std::atomic<pid_t>& tid : *tids)
        QTRY_VERIFY_WITH_TIMEOUT(tid != 0 && SleepsOnFutex(tid), 10000);
    lock->unlock();
    QTRY_VERIFY2_WITH_TIMEOUT(*done >= kSleepers, "a sleeper was left asleep", 10000);
    QCOMPARE(done->load(), kSleepers);
    for (std::thread& sleeper : sleepers)
        sleeper.join();
    QVERIFY(lock->tryLock());
    lock->unlock();
}

void TestLogLock::knowsItsHolder()
{
    // What the fork handler asks: held by this thread, by another, or by
    // nobody; also while a sleeper has marked the word.
    LogLock lock;
    QVERIFY(!lock.IsHeldByThisThread());
    lock.lock();
    QVERIFY(lock.IsHeldByThisThread());
    bool heldForOther = true;
    std::thread([&] { heldForOther = lock.IsHeldByThisThread(); }).join();
    QVERIFY(!heldForOther);
    std::atomic<bool> sleeperHolds{false};
    std::thread sleeper([&] {
        lock.lock();
        sleeperHolds = lock.IsHeldByThisThread();
        lock.unlock();
    });
    QTest::qSleep(50);
    QVERIFY(lock.IsHeldByThisThread());
    lock.unlock();
    sleeper.join();
    QVERIFY(sleeperHolds);
    QVERIFY(!lock.IsHeldByThisThread());
}

QTEST_GUILESS_MAIN(TestLogLock)
#include "tst_loglock.moc"

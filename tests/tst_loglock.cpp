// The lock of one log: only one holder at a time, also when threads sleep
// for it, and a sleeper gets it once the holder lets go.
#include "loglock.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

class TestLogLock : public QObject {
    Q_OBJECT

private slots:
    void oneHolderAtATime();
    void sleeperTakesItAfterTheHolder();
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

QTEST_GUILESS_MAIN(TestLogLock)
#include "tst_loglock.moc"

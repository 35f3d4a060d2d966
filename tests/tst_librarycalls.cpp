// The calls in flight and the close at exit: a call that has passed the
// look at the closing flag but is not counted yet, when the close begins,
// is refused or waited for; it never runs on after the close returned.
#include "librarycalls.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TestLibraryCalls : public QObject {
    Q_OBJECT

private slots:
    void callAdmittedAsTheCloseBeginsIsRefusedOrWaitedFor();
};

void TestLibraryCalls::callAdmittedAsTheCloseBeginsIsRefusedOrWaitedFor()
{
    std::mutex mutex;
    std::condition_variable changed;
    bool paused = false;
    bool resume = false;
    std::atomic<bool> closed{false};
    bool admitted = false;
    bool closedWhileAdmitted = false;

    std::thread caller([&] {
        const LibraryCall call([&] {
            std::unique_lock<std::mutex> lock(mutex);
            paused = true;
            changed.notify_all();
            changed.wait(lock, [&] { return resume; });
        });
        admitted = call.Admitted();
        closedWhileAdmitted = admitted && closed;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return paused; });
    }
    // The close, while the call is held between admission and count; the
    // call goes on once the close has returned, or after a while if the
    // close waits for it.
    std::thread closer([&] {
        CloseLibraryCalls();
        closed = true;
    });
    // (Not closed in time is fine: the close waits for the call.)
    static_cast<void>(QTest::qWaitFor([&] { return closed.load(); }, 500));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        resume = true;
        changed.notify_all();
    }
    caller.join();
    closer.join();
    gLibraryClosing = false;
    QVERIFY2(!closedWhileAdmitted, "a call ran on after the close had returned");
}

QTEST_GUILESS_MAIN(TestLibraryCalls)
#include "tst_librarycalls.moc"

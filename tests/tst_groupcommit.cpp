// Many threads on one log: the records one thread writes for the others
// (group commit) land exactly where each would have gone alone, through
// archive steps and a change of date, whole, once, and in each thread's
// order; and no thread returns before its line was handed to the kernel.
// In-process, with the log's clock moved on by a driver thread, and the
// log's writes held up on demand by an interposed write(2)/writev(2).
#include "logs/crvlog.h"
#include "messagecapture.h"
#include "scopedfakeclock.h"
#include "rvqlog_p.h"
#include "testfiles.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A write whose bytes hold the gate's mark waits until the test lets it
// through; its thread holds the log's lock all the while.
struct WriteGate {
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray mark; // empty: every write goes through
    int waitingForThisMark = 0;
} gGate;

bool HoldsMark(const void* bytes, size_t n)
{
    return memmem(bytes, n, gGate.mark.constData(), size_t(gGate.mark.size())) != nullptr;
}

void WaitAtGate(bool marked)
{
    if (!marked)
        return;
    std::unique_lock<std::mutex> lock(gGate.mutex);
    const QByteArray mark = gGate.mark;
    ++gGate.waitingForThisMark;
    gGate.changed.wait(lock, [&] { return gGate.mark != mark; });
}

bool GateArmed()
{
    std::lock_guard<std::mutex> lock(gGate.mutex);
    return !gGate.mark.isEmpty();
}

void ArmGate(const QByteArray& mark)
{
    std::lock_guard<std::mutex> lock(gGate.mutex);
    gGate.mark = mark;
    gGate.waitingForThisMark = 0;
    gGate.changed.notify_all();
}

// True once a write that holds the mark armed last waits at the gate.
bool WriteHeldAtGate()
{
    std::lock_guard<std::mutex> lock(gGate.mutex);
    return gGate.waitingForThisMark > 0;
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// True while the thread sleeps in futex(2), which a thread whose record is
// queued does until its batch is written.
bool SleepsOnFutex(pid_t tid)
{
    const QByteArray syscallNow = ReadFile(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    return syscallNow.startsWith(QByteArray::number(SYS_futex) + ' ');
}

} // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n)
{
    static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    WaitAtGate(GateArmed() && HoldsMark(buf, n));
    return real(fd, buf, n);
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count)
{
    static const auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    bool marked = false;
    for (int i = 0; i < count && GateArmed(); ++i)
        marked = marked || HoldsMark(iov[i].iov_base, iov[i].iov_len);
    WaitAtGate(marked);
    return real(fd, iov, count);
}

namespace {

constexpr int kThreads = 16;
constexpr int kRecordsPerThread = 2500;
// Long records, so that the run passes 10 MiB a few times.
const QByteArray kPadding(900, 'x');

} // namespace

class TestGroupCommit : public QObject {
    Q_OBJECT

private slots:
    void manyThreadsOnOneLog_data();
    void manyThreadsOnOneLog();
    void queuedRecordsWaitForTheirWriteInTheirOrder();
};

void TestGroupCommit::manyThreadsOnOneLog_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("channelFiles"); // what a file of the channel is called
    QTest::newRow("main channel") << 0 << QStringLiteral("Main");
    QTest::newRow("error channel, beside the main one") << 2 << QStringLiteral("Main_Error");
}

void TestGroupCommit::manyThreadsOnOneLog()
{
    QFETCH(int, type);
    QFETCH(QString, channelFiles);
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/Log/");
    QVERIFY(QDir().mkpath(root));
    CRVLog log;
    log.Initial(QStringLiteral("Main"), 0, 1);
    const MessageCapture quiet; // the library's path diagnostics, from every thread

    // The clock runs from 23:59:57 past midnight: the first writer moves it
    // on by 16 ms after each of its records, so the run crosses midnight
    // however the threads are scheduled.
    ScopedFakeClock clock(QStringLiteral("2024-03-05 23:59:57.000"));
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        writers.emplace_back([&, w] {
            const Settings settings;
            const LogContext context{root, settings};
            for (int i = 0; i < kRecordsPerThread; ++i) {
                const QByteArray text = "w" + QByteArray::number(w) + " " + QByteArray::number(i)
                    + " " + kPadding;
                log.Submit(context, CurrentMSecsSinceEpoch(), type, std::string_view(text.constData(), size_t(text.size())));
                if (w == 0)
                    clock.Advance(16);
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    log.Release();

    // Every file of the channel (dated ones in the date directories, the
    // error file and its archives in the log root): each line whole, of the
    // file's day where the file has one, each thread's records in order
    // within a file and once in all, no file past 10 MiB by more than the
    // line that reached the limit.
    const std::string_view prefixView = LogTypePrefix(type);
    const QByteArray prefix(prefixView.data(), int(prefixView.size()));
    const qint64 longestLine = 23 + 1 + prefix.size() + 12 + kPadding.size() + 2;
    QSet<QByteArray> seen;
    int files = 0;
    for (const QString& file : TreeOf(root, QDir::Files)) {
        const QString path = QDir(root).filePath(file);
        const QString dirName = QFileInfo(path).dir().dirName();
        const bool dated = dirName != QLatin1String("Log");
        if (dated != (type == 0) || !QFileInfo(path).fileName().startsWith(channelFiles))
            continue;
        ++files;
        const QByteArray bytes = ReadFile(path);
        QVERIFY2(bytes.size() <= kFileLimit + longestLine, qPrintable(path));
        QHash<QByteArray, int> last;
        for (QByteArray line : CrLfLines(bytes)) {
            QVERIFY2(line.endsWith("\r\n"), qPrintable(path));
            line.chop(2);
            if (line.endsWith(QByteArray(88, '=')))
                continue; // the banner
            QVERIFY2(line.mid(23).startsWith(" " + prefix), line.left(60).constData());
            if (dated)
                QCOMPARE(QString::fromLatin1(line.left(10)), dirName);
            const QList<QByteArray> words = line.mid(24 + prefix.size()).split(' ');
            QCOMPARE(words.size(), 3);
            QCOMPARE(words[2], kPadding);
            const int seq = words[1].toInt();
            QVERIFY2(seq > last.value(words[0], -1), line.left(60).constData());
            last[words[0]] = seq;
            QVERIFY2(!seen.contains(words[0] + ' ' + words[1]), line.left(60).constData());
            seen.insert(words[0] + ' ' + words[1]);
        }
    }
    QCOMPARE(seen.size(), kThreads * kRecordsPerThread);
    // The run did go through archive steps and midnight.
    QVERIFY(files >= 4);
    QVERIFY(QDir(root + "2024-03-06").exists());
}

void TestGroupCommit::queuedRecordsWaitForTheirWriteInTheirOrder()
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/Log/");
    QVERIFY(QDir().mkpath(root));
    CRVLog log;
    log.Initial(QStringLiteral("Main"), 0, 1);
    const MessageCapture quiet;
    const Settings settings;
    const LogContext context{root, settings};

    // A thread per record; each says when its call has returned.
    struct Writer {
        QByteArray text;
        std::atomic<pid_t> tid{0};
        std::atomic<bool> returned{false};
        std::thread thread;
    };
    Writer writers[3];
    writers[0].text = "holder HOLD-1";
    writers[1].text = "first queued HOLD-2";
    writers[2].text = "second queued";
    const auto start = [&](Writer& w) {
        w.thread = std::thread([&] {
            w.tid = pid_t(syscall(SYS_gettid));
            log.Submit(context, CurrentMSecsSinceEpoch(), 0,
                       std::string_view(w.text.constData(), size_t(w.text.size())));
            w.returned = true;
        });
    };

    // The holder's own write waits at the gate, the log's lock held; the two
    // others queue behind it one after the other, each asleep before the next.
    ArmGate("HOLD-1");
    start(writers[0]);
    QTRY_VERIFY_WITH_TIMEOUT(WriteHeldAtGate(), 10000);
    for (Writer* w : {&writers[1], &writers[2]}) {
        start(*w);
        QTRY_VERIFY_WITH_TIMEOUT(w->tid != 0 && SleepsOnFutex(w->tid), 60000);
    }
    // The holder goes on to write the queued pair, and that write waits in
    // turn: neither queued call may return before it is done.
    ArmGate("HOLD-2");
    QTRY_VERIFY_WITH_TIMEOUT(WriteHeldAtGate(), 10000);
    bool returnedEarly = false;
    for (int i = 0; i < 30 && !returnedEarly; ++i) {
        QTest::qSleep(10);
        returnedEarly = writers[1].returned || writers[2].returned;
    }
    ArmGate(QByteArray());
    for (Writer& w : writers)
        w.thread.join();
    log.Release();
    QVERIFY2(!returnedEarly, "a queued call returned before its line was written");

    QByteArray written;
    for (const QString& file : TreeOf(root, QDir::Files))
        written += ReadFile(QDir(root).filePath(file));
    QList<QByteArray> texts;
    for (const QByteArray& line : CrLfLines(written)) {
        if (!line.contains(QByteArray(88, '=')))
            texts << line.mid(24).trimmed();
    }
    QCOMPARE(texts, (QList<QByteArray>{writers[0].text, writers[1].text, writers[2].text}));
}

QTEST_GUILESS_MAIN(TestGroupCommit)
#include "tst_groupcommit.moc"

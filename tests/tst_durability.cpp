// Durable records: per call, every record's bytes (and the directories a
// new file, an archive or a new day changed) are synced before its call
// returns, with one sync per batch, and no call returns before the name of
// its record's file is synced, also when another batch made that name;
// with the mode off no sync is made; the window's thread exists only in
// that mode, syncs for the callers, and survives fork and exit. The sync
// calls are counted (and one held back) by replacing fdatasync and fsync in
// this program.
#include "disk/dirtree.h"
#include "logs/crvlog.h"
#include "messagecapture.h"
#include "rvqlog_p.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One sync call: which thread, which file (and its size as the call began).
struct SyncEvent {
    std::thread::id thread;
    bool data; // fdatasync, else fsync
    dev_t dev;
    ino_t ino;
    qint64 size;
};

std::mutex gEventsMutex;
std::vector<SyncEvent> gEvents;

FileId IdOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino};
}

// Holds back the first sync of a directory that begins once the directory
// names a new file (not the one there when armed), until released: while
// it is held, the new name is not on the disk. It notes whether the thread
// syncing holds the log's lock meanwhile, and when the sync has returned.
class DirectoryGate {
public:
    void Arm(const QString& dir, const QString& file, const LogLock& logLock)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_dir = dir;
        m_file = file;
        m_before = IdOf(file);
        m_pLogLock = &logLock;
        m_bArmed = true;
        m_bHolding = m_bReleased = m_bSynced = m_bLockHeld = false;
    }
    // In fsync, before the real call: true when this sync was held.
    bool HoldIfNewName(int fd)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        struct stat st;
        if (!m_bArmed || m_bHolding || ::fstat(fd, &st) != 0)
            return false;
        const FileId file = IdOf(m_file);
        if (!(FileId{st.st_dev, st.st_ino} == IdOf(m_dir)) || file.ino == 0 || file == m_before)
            return false;
        m_bHolding = true;
        m_bLockHeld = m_pLogLock->IsHeldByThisThread();
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_bReleased; });
        return true;
    }
    void MarkSynced()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bSynced = true;
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bReleased = true;
        m_bArmed = false;
        m_changed.notify_all();
    }
    bool IsHolding()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_bHolding;
    }
    bool HeldUnderTheLogsLock()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_bLockHeld;
    }
    bool IsSynced()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_bSynced;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QString m_dir;
    QString m_file;
    FileId m_before;
    const LogLock* m_pLogLock = nullptr;
    bool m_bArmed = false;
    bool m_bHolding = false;
    bool m_bLockHeld = false;
    bool m_bReleased = false;
    bool m_bSynced = false;
};

DirectoryGate gGate;

using SyncFn = int (*)(int);

SyncFn Real(const char* name)
{
    return reinterpret_cast<SyncFn>(dlsym(RTLD_NEXT, name));
}

int Record(int fd, bool data)
{
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        const std::lock_guard<std::mutex> lock(gEventsMutex);
        gEvents.push_back({std::this_thread::get_id(), data, st.st_dev, st.st_ino, st.st_size});
    }
    static const SyncFn realData = Real("fdatasync");
    static const SyncFn realFull = Real("fsync");
    const bool held = !data && gGate.HoldIfNewName(fd);
    const int rc = data ? realData(fd) : realFull(fd);
    if (held)
        gGate.MarkSynced();
    return rc;
}

std::vector<SyncEvent> TakeEvents()
{
    const std::lock_guard<std::mutex> lock(gEventsMutex);
    std::vector<SyncEvent> events;
    events.swap(gEvents);
    return events;
}

std::vector<SyncEvent> Events()
{
    const std::lock_guard<std::mutex> lock(gEventsMutex);
    return gEvents;
}

bool SameFile(const SyncEvent& e, const QString& path)
{
    const FileId id = IdOf(path);
    return e.dev == id.dev && e.ino == id.ino;
}

// The largest size any fdatasync of the file began with.
qint64 SyncedSize(const std::vector<SyncEvent>& events, FileId id)
{
    qint64 size = -1;
    for (const SyncEvent& e : events) {
        if (e.data && e.dev == id.dev && e.ino == id.ino)
            size = qMax(size, e.size);
    }
    return size;
}

qint64 SyncedSize(const std::vector<SyncEvent>& events, const QString& path)
{
    return SyncedSize(events, IdOf(path));
}

bool DirectorySynced(const std::vector<SyncEvent>& events, const QString& dir)
{
    for (const SyncEvent& e : events) {
        if (!e.data && SameFile(e, dir))
            return true;
    }
    return false;
}

int CountData(const std::vector<SyncEvent>& events, std::thread::id thread)
{
    int n = 0;
    for (const SyncEvent& e : events)
        n += e.data && e.thread == thread;
    return n;
}

// As CRVApp::WriteLog hands a record to its log in each mode.
void Submit(CRVLog& log, const LogContext& context, int type, const QByteArray& text)
{
    const std::string_view view(text.constData(), size_t(text.size()));
    if (context.settings.m_durability == Durability::PerCall)
        log.SubmitSynced(context, type, view);
    else
        log.Submit(context, CurrentMSecsSinceEpoch(), type, view);
}

Settings SettingsOf(Durability durability, qint64 maxFileSize = kFileLimit)
{
    Settings settings;
    settings.m_durability = durability;
    settings.m_nMaxFileSize = maxFileSize;
    return settings;
}

// A log named Main in a fresh log root, the clock set, its diagnostics
// caught.
struct OneLog {
    explicit OneLog(const QString& wallClock)
        : clock(wallClock)
        , root(tmp.path() + QStringLiteral("/Log/"))
    {
        log.Initial(QStringLiteral("Main"), 0, 1);
    }
    ~OneLog() { log.Release(); }
    bool IsReady() const { return QDir().mkpath(root); }

    ScopedFakeClock clock;
    QTemporaryDir tmp;
    const QString root;
    CRVLog log;
    const MessageCapture quiet;
};

int ThreadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

bool WriteIni(const QString& dir, const QByteArray& content)
{
    QFile f(dir + QStringLiteral("/Debug.ini"));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// The rows of a record whose file gets a new name in a directory.
void AddDirectoryStepRows()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("first record into a new file") << QStringLiteral("new file");
    QTest::newRow("archive step of the daily file") << QStringLiteral("archive");
    QTest::newRow("new date directory") << QStringLiteral("new day");
    QTest::newRow("archive step of the error file") << QStringLiteral("error archive");
}

// Brings the log (at 1000 bytes a file) to the record before the row's
// step; the type of the records that take the step.
int PrepareDirectoryStep(OneLog& one, const LogContext& context, const QString& step)
{
    const int type = step == QLatin1String("error archive") ? ELT_Log_Error : ELT_Log_ALL;
    if (step != QLatin1String("new file")) {
        for (int i = 0; i < 9; ++i)
            Submit(one.log, context, type, QByteArray(80, 'x'));
    }
    if (step == QLatin1String("new day"))
        one.clock.Set(QStringLiteral("2024-03-06 00:00:00.500"));
    return type;
}

// The file that gets a new name at the row's step.
QString NewFileOfStep(const QString& root, const QString& step)
{
    if (step == QLatin1String("error archive"))
        return root + QStringLiteral("Main_Error.log");
    if (step == QLatin1String("new day"))
        return root + QStringLiteral("2024-03-06/Main.log");
    return root + QStringLiteral("2024-03-05/Main.log");
}

} // namespace

extern "C" int fdatasync(int fd)
{
    return Record(fd, true);
}

extern "C" int fsync(int fd)
{
    return Record(fd, false);
}

class TestDurability : public QObject {
    Q_OBJECT

private slots:
    void offMakesNoSyncCall();
    void perCallRecordIsSyncedBeforeItsCallReturns_data();
    void perCallRecordIsSyncedBeforeItsCallReturns();
    void perCallSyncsTheDirectoriesThatChanged_data();
    void perCallSyncsTheDirectoriesThatChanged();
    void perCallNoCallReturnsBeforeItsFilesNameIsSynced_data();
    void perCallNoCallReturnsBeforeItsFilesNameIsSynced();
    void windowSyncsForTheCallerAndFollowsTheRefresh();
    void badValuesAreRefused_data();
    void badValuesAreRefused();
    void windowThreadOnlyInTheModeAndThroughForkAndExit_data();
    void windowThreadOnlyInTheModeAndThroughForkAndExit();
};

void TestDurability::offMakesNoSyncCall()
{
    OneLog one(QStringLiteral("2024-03-05 23:59:59.000"));
    QVERIFY(one.IsReady());
    CRVLog& log = one.log;
    const QString& root = one.root;
    // Archive steps in the main and error channels and a change of date.
    TakeEvents();
    const Settings settings = SettingsOf(Durability::Off, 1024);
    const LogContext context{root, settings};
    for (int i = 0; i < 60; ++i) {
        if (i == 30)
            one.clock.Set(QStringLiteral("2024-03-06 00:00:01.000"));
        Submit(log, context, i % 2 ? ELT_Log_Error : ELT_Log_ALL, QByteArray(100, 'x'));
    }
    log.Release();
    QVERIFY(QFile::exists(root + QStringLiteral("2024-03-06/Main.log")));
    QCOMPARE(int(TakeEvents().size()), 0);
}

void TestDurability::perCallRecordIsSyncedBeforeItsCallReturns_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("type");
    QTest::newRow("one thread, main file") << 1 << int(ELT_Log_ALL);
    QTest::newRow("16 threads on one log, main file") << 16 << int(ELT_Log_ALL);
    QTest::newRow("16 threads on one log, main and error file") << 16 << int(ELT_Log_Error);
}

void TestDurability::perCallRecordIsSyncedBeforeItsCallReturns()
{
    QFETCH(int, threads);
    QFETCH(int, type);
    constexpr int kRecords = 150;
    OneLog one(QStringLiteral("2024-03-05 09:05:03.007"));
    QVERIFY(one.IsReady());
    CRVLog& log = one.log;
    const QString& root = one.root;
    const QString mainFile = root + QStringLiteral("2024-03-05/Main.log");
    const QString errorFile = root + QStringLiteral("Main_Error.log");
    TakeEvents();

    // After each call returns, its thread notes how far each file had been
    // synced; the record's line must end within it.
    struct Returned {
        QByteArray line;
        qint64 mainSynced;
        qint64 errorSynced;
    };
    std::vector<std::vector<Returned>> returned{size_t(threads)};
    std::vector<std::thread> pool;
    const Settings settings = SettingsOf(Durability::PerCall);
    const LogContext context{root, settings};
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) {
                const QByteArray text = "t" + QByteArray::number(t) + " r" + QByteArray::number(i);
                Submit(log, context, type, text);
                const std::vector<SyncEvent> events = Events();
                returned[size_t(t)].push_back({text + "\r\n", SyncedSize(events, IdOf(mainFile)),
                                               SyncedSize(events, IdOf(errorFile))});
            }
        });
    }
    for (std::thread& thread : pool)
        thread.join();
    const std::vector<SyncEvent> events = TakeEvents();
    const QByteArray mainBytes = ReadFile(mainFile);
    const QByteArray errorBytes = ReadFile(errorFile);
    for (const std::vector<Returned>& mine : returned) {
        for (const Returned& r : mine) {
            const int inMain = mainBytes.indexOf(r.line);
            QVERIFY2(inMain >= 0 && inMain + r.line.size() <= r.mainSynced, r.line.constData());
            if (type == ELT_Log_Error) {
                const int inError = errorBytes.indexOf(r.line);
                QVERIFY2(inError >= 0 && inError + r.line.size() <= r.errorSynced, r.line.constData());
            }
        }
    }
    // At most one sync per file and batch: never more than one per record.
    const FileId mainId = IdOf(mainFile);
    int dataSyncs = 0;
    for (const SyncEvent& e : events)
        dataSyncs += e.data && e.dev == mainId.dev && e.ino == mainId.ino;
    QVERIFY(dataSyncs <= threads * kRecords);
    if (threads == 1)
        QCOMPARE(dataSyncs, kRecords);
    log.Release();
}

void TestDurability::perCallSyncsTheDirectoriesThatChanged_data()
{
    AddDirectoryStepRows();
}

void TestDurability::perCallSyncsTheDirectoriesThatChanged()
{
    QFETCH(QString, step);
    OneLog one(QStringLiteral("2024-03-05 23:59:58.000"));
    QVERIFY(one.IsReady());
    CRVLog& log = one.log;
    const QString& root = one.root;
    const QString day1 = root + QStringLiteral("2024-03-05");
    const QString day2 = root + QStringLiteral("2024-03-06");
    const Settings settings = SettingsOf(Durability::PerCall, 1000);
    const LogContext context{root, settings};
    const int type = PrepareDirectoryStep(one, context, step);
    TakeEvents();
    Submit(log, context, type, QByteArray(80, 'y'));
    const std::vector<SyncEvent> events = TakeEvents();

    if (step == QLatin1String("new file")) {
        QVERIFY(DirectorySynced(events, day1));
        QVERIFY(DirectorySynced(events, root));
    } else if (step == QLatin1String("archive")) {
        QCOMPARE(QDir(day1).entryList(QDir::Files).size(), 2);
        QVERIFY(DirectorySynced(events, day1));
    } else if (step == QLatin1String("new day")) {
        QVERIFY(DirectorySynced(events, day2));
        QVERIFY(DirectorySynced(events, root));
    } else {
        QCOMPARE(QDir(root).entryList({QStringLiteral("Main_Error_*")}, QDir::Files).size(), 1);
        QVERIFY(DirectorySynced(events, root));
    }
    log.Release();
}

void TestDurability::perCallNoCallReturnsBeforeItsFilesNameIsSynced_data()
{
    AddDirectoryStepRows();
}

void TestDurability::perCallNoCallReturnsBeforeItsFilesNameIsSynced()
{
    // The first call makes the new name and its sync is held back; a second
    // call's record goes into the same new file. Its call must not return
    // while the name is unsynced: after a power cut the file, and the
    // record with it, would not be there.
    QFETCH(QString, step);
    OneLog one(QStringLiteral("2024-03-05 23:59:58.000"));
    QVERIFY(one.IsReady());
    CRVLog& log = one.log;
    const Settings settings = SettingsOf(Durability::PerCall, 1000);
    const LogContext context{one.root, settings};
    const int type = PrepareDirectoryStep(one, context, step);
    const QString file = NewFileOfStep(one.root, step);
    gGate.Arm(QFileInfo(file).path(), file, log.m_mutexLog);

    std::atomic<bool> returned{false};
    std::atomic<bool> nameSyncedThen{false};
    std::vector<std::thread> calls;
    const auto releaseAndJoin = qScopeGuard([&] {
        gGate.Release();
        for (std::thread& call : calls)
            call.join();
    });
    calls.emplace_back([&] { Submit(log, context, type, QByteArray(80, 'a')); });
    QTRY_VERIFY_WITH_TIMEOUT(gGate.IsHolding(), 5000);
    calls.emplace_back([&] {
        Submit(log, context, type, QByteArray(80, 'b'));
        nameSyncedThen = gGate.IsSynced();
        returned = true;
    });
    // Either the second call returns, or its record waits in the queue
    // while the first holds the log's lock, which nothing else can take
    // from it: then it cannot return before the held sync has.
    QTRY_VERIFY_WITH_TIMEOUT(returned || (gGate.HeldUnderTheLogsLock() && !log.m_queue.IsEmpty()),
                             5000);
    gGate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(returned, 5000);
    QVERIFY2(nameSyncedThen, "a call returned before the name of its record's file was synced");
    QVERIFY(ReadFile(file).contains(QByteArray(80, 'b') + "\r\n"));
}

void TestDurability::windowSyncsForTheCallerAndFollowsTheRefresh()
{
    // The library's own application object, once per process: the base
    // directory is set by the first registration.
    QTemporaryDir tmp;
    const QString app = tmp.path();
    QVERIFY(WriteIni(app, "[system]\nDurable=2\nDurableWindowMS=100\nHeartSecond=1\n"));
    const MessageCapture quiet;
    QCOMPARE(InitialAndLogPath("Win", 0, QFile::encodeName(app).constData()), 1);
    const int before = ThreadCount();
    const QString file = app + QStringLiteral("/Log/")
        + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("/Win.log");
    TakeEvents();
    for (int i = 0; i < 50; ++i)
        WriteLog("Win", ELT_Log_ALL, "windowed");
    QCOMPARE(ThreadCount(), before + 1);
    // Synced by the window's thread within the window, none by the caller.
    QTRY_VERIFY_WITH_TIMEOUT(SyncedSize(Events(), file) == QFileInfo(file).size(), 1000);
    QCOMPARE(CountData(TakeEvents(), std::this_thread::get_id()), 0);

    // The direct file log: left to the thread too.
    const QString direct = app + QStringLiteral("/direct.log");
    QCOMPARE(WriteFileLog(QFile::encodeName(direct).constData(), "windowed"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(SyncedSize(Events(), direct) == QFileInfo(direct).size(), 1000);
    QCOMPARE(CountData(TakeEvents(), std::this_thread::get_id()), 0);

    // Per call after the next refresh: the caller syncs its own record.
    QVERIFY(WriteIni(app, "[system]\nDurable=1\nHeartSecond=1\n"));
    QThread::msleep(1100);
    WriteLog("Win", ELT_Log_ALL, "per call");
    QCOMPARE(SyncedSize(Events(), file), QFileInfo(file).size());
    QVERIFY(CountData(TakeEvents(), std::this_thread::get_id()) >= 1);
    // The direct file log too, and the directory of a file it creates.
    const QString created = app + QStringLiteral("/created.log");
    QCOMPARE(WriteFileLog(QFile::encodeName(created).constData(), "per call"), 1);
    const std::vector<SyncEvent> events = TakeEvents();
    QCOMPARE(SyncedSize(events, created), QFileInfo(created).size());
    QVERIFY(DirectorySynced(events, app));

    // Off: nothing is synced, by the caller or by the thread.
    QVERIFY(WriteIni(app, "[system]\nDurable=0\nHeartSecond=1\n"));
    QThread::msleep(1100);
    WriteLog("Win", ELT_Log_ALL, "off");
    QThread::msleep(300);
    QCOMPARE(int(TakeEvents().size()), 0);
}

void TestDurability::badValuesAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("Durable beyond the modes") << QByteArray("Durable=3");
    QTest::newRow("Durable not a number") << QByteArray("Durable=on");
    QTest::newRow("window below 10 ms") << QByteArray("DurableWindowMS=9");
    QTest::newRow("window beyond a minute") << QByteArray("DurableWindowMS=60001");
}

void TestDurability::badValuesAreRefused()
{
    QFETCH(QByteArray, line);
    QTemporaryDir tmp;
    HostRun host(tmp.path());
    QDir().mkpath(host.appDir());
    QVERIFY(WriteIni(host.appDir(), "[system]\n" + line + "\n"));
    const HostResult result = host.run(Load::BeforeApp, {
        Cmd({QStringLiteral("initpath"), QStringLiteral("Main"), QStringLiteral("0"), host.appDir()}),
        Cmd({QStringLiteral("write"), QStringLiteral("Main"), QStringLiteral("0"), QStringLiteral("x")}),
    });
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.diagnostics.contains(QStringLiteral("配置值无效，未采用：") + QString::fromLatin1(line)),
             qPrintable(result.diagnostics.join(QLatin1Char('\n'))));
}

void TestDurability::windowThreadOnlyInTheModeAndThroughForkAndExit_data()
{
    QTest::addColumn<int>("load");
    QTest::addColumn<QByteArray>("durable");
    QTest::addColumn<int>("newThreads");
    QTest::newRow("window, linked") << int(Load::BeforeApp) << QByteArray("2") << 1;
    QTest::newRow("window, opened by path") << int(Load::AfterApp) << QByteArray("2") << 1;
    QTest::newRow("per call: no thread") << int(Load::BeforeApp) << QByteArray("1") << 0;
    QTest::newRow("off: no thread") << int(Load::BeforeApp) << QByteArray("0") << 0;
}

void TestDurability::windowThreadOnlyInTheModeAndThroughForkAndExit()
{
    QFETCH(int, load);
    QFETCH(QByteArray, durable);
    QFETCH(int, newThreads);
    QTemporaryDir tmp;
    HostRun host(tmp.path());
    QDir().mkpath(host.appDir());
    QVERIFY(WriteIni(host.appDir(), "[system]\nDurable=" + durable + "\n"));
    const HostResult result = host.run(Load(load), {
        Cmd({QStringLiteral("initpath"), QStringLiteral("Main"), QStringLiteral("0"), host.appDir()}),
        Cmd({QStringLiteral("threads")}),
        Cmd({QStringLiteral("write"), QStringLiteral("Main"), QStringLiteral("0"), QStringLiteral("parent")}),
        Cmd({QStringLiteral("threads")}),
        Cmd({QStringLiteral("forkwrite"), QStringLiteral("Main"), QStringLiteral("0"), QStringLiteral("child")}),
        Cmd({QStringLiteral("write"), QStringLiteral("Main"), QStringLiteral("0"), QStringLiteral("after")}),
    });
    // The host ends through exit() with the thread running: it is joined,
    // not left hanging.
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!result.crashed);
    QStringList counts = result.lines.filter(QStringLiteral("threads="));
    QCOMPARE(counts.size(), 2);
    const int before = counts[0].mid(8).toInt();
    QCOMPARE(counts[1].mid(8).toInt(), before + newThreads);
    QVERIFY2(result.lines.contains(QStringLiteral("child=7")), qPrintable(result.lines.join(QLatin1Char('\n'))));
    const QByteArray content = ReadFile(host.appDir() + QStringLiteral("/Log/2024-03-05/Main.log"));
    QVERIFY(content.contains("  parent\r\n"));
    QVERIFY(content.contains("  child\r\n"));
    QVERIFY(content.contains("  after\r\n"));
}

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"

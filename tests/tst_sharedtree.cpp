// Several processes on one log tree with SharedRotation=1, and the
// operator's size limit and check interval (MaxFileMB, HeartSecond). What
// one process does runs in-process, on a registry of the test's own under
// the scoped fake clock; several processes are child hosts.
#include "inprocesslog.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

const QByteArray kPadding(100, 'p');

// The host's text for record i of process p (the host repeats one text).
QString HostText(int process)
{
    return QStringLiteral("p%1 ").arg(process) + QString::fromLatin1(kPadding);
}

} // namespace

class TestSharedTree : public QObject {
    Q_OBJECT

private slots:
    void processesArchiveOneFileExactly_data();
    void processesArchiveOneFileExactly();
    void settingsTakeEffect();
    void readersLockStopsNoWriter_data();
    void readersLockStopsNoWriter();
    void badSettingKeepsTheDefault_data();
    void badSettingKeepsTheDefault();
    void hostsOfZonesApartKeepEachOthersDay_data();
    void hostsOfZonesApartKeepEachOthersDay();
};

void TestSharedTree::processesArchiveOneFileExactly_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("files"); // a regular expression for the channel's files
    QTest::newRow("daily file") << "0" << R"(^2024-03-05/Main(_090503(_\d{3})?)?\.log$)";
    QTest::newRow("error file") << "2" << R"(^Main_Error(_090503(_\d{3})?)?\.log$)";
}

// Four processes write one log at once with a limit of 1 MiB, through
// several archive steps: every line is whole and counted once, and no file
// is larger than the limit plus one record per process (the lines in flight
// while another process archives).
void TestSharedTree::processesArchiveOneFileExactly()
{
    QFETCH(QString, type);
    QFETCH(QString, files);
    const int processes = 4;
    const int records = 10000;
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString base = tmp.path() + QStringLiteral("/base");
    QVERIFY(QDir().mkpath(base));
    QVERIFY(PutDebugIni(base, "[system]\nSharedRotation=1\nMaxFileMB=1\n"));

    // Each host is put in place first, one after the other: a program being
    // copied while another thread starts a process cannot be started.
    std::vector<std::unique_ptr<QTemporaryDir>> roots;
    std::vector<std::unique_ptr<HostRun>> hosts;
    for (int p = 0; p < processes; ++p) {
        roots.push_back(std::make_unique<QTemporaryDir>());
        hosts.push_back(std::make_unique<HostRun>(roots.back()->path()));
        QCOMPARE(hosts.back()->run(Load::BeforeApp, {Cmd({"echo", "ready"})}).exitCode, 0);
    }
    std::vector<HostResult> results(processes);
    std::vector<std::thread> runs;
    for (int p = 0; p < processes; ++p) {
        runs.emplace_back([&, p] {
            results[size_t(p)] = hosts[size_t(p)]->run(
                Load::BeforeApp,
                {Cmd({"initpath", "Main", "0", base}),
                 Cmd({"repeat", "Main", type, HostText(p), QString::number(records)})});
        });
    }
    for (std::thread& run : runs)
        run.join();
    for (const HostResult& r : results)
        QVERIFY2(r.results == AllDone(2), qPrintable(r.stderrText + r.lines.join('\n')));

    const QString root = base + QStringLiteral("/Log/");
    const QRegularExpression channelFile(files);
    const qint64 longest = Line("2024-03-05 09:05:03:007", kErrorMark, HostText(0).toUtf8()).size();
    const QByteArray prefix = type == QLatin1String("0") ? kUnmarked : kErrorMark;
    QHash<QByteArray, int> counted;
    int archives = 0;
    for (const QString& name : TreeOf(root)) {
        if (!channelFile.match(name).hasMatch())
            continue;
        const QByteArray bytes = ReadFile(root + name);
        QVERIFY2(bytes.size() <= (1 << 20) + processes * longest, qPrintable(name));
        archives += name.contains(QLatin1String("_090503")) ? 1 : 0;
        for (const QByteArray& line : CrLfLines(bytes)) {
            QVERIFY2(line.endsWith("\r\n"), qPrintable(name));
            if (line.contains("=========="))
                continue; // a process's banner
            QVERIFY2(line.mid(24).startsWith(prefix), line.left(60).constData());
            const QList<QByteArray> words = line.mid(24 + prefix.size()).chopped(2).split(' ');
            QVERIFY2(words.size() == 2 && words[1] == kPadding, line.left(60).constData());
            counted[words[0]]++;
        }
    }
    QVERIFY2(archives >= 3, "the run went through several archive steps");
    for (int p = 0; p < processes; ++p)
        QCOMPARE(counted.value("p" + QByteArray::number(p)), records);
    QCOMPARE(counted.size(), processes);
}

// MaxFileMB=1 archives a file of 1 MiB; HeartSecond=30 notices a deleted
// file at the first record more than 30 s after the open.
void TestSharedTree::settingsTakeEffect()
{
    InProcessLog log("[system]\nMaxFileMB=1\nHeartSecond=30\n");
    const QString day = log.root() + QStringLiteral("2024-03-05/");
    QVERIFY(PutFile(day + "Main.log", QByteArray(), 1 << 20));
    QCOMPARE(log.Register(), 1);
    QCOMPARE(log.Write(0, "opens"), 1);
    QCOMPARE(log.Write(0, "archives"), 1);
    QVERIFY(QFile::remove(day + "Main.log"));
    log.clock.Set(QStringLiteral("2024-03-05 09:05:33.007"));
    QCOMPARE(log.Write(0, "at 30 s"), 1);
    log.clock.Set(QStringLiteral("2024-03-05 09:05:33.008"));
    QCOMPARE(log.Write(0, "after 30 s"), 1);
    const QByteArray t0 = "2024-03-05 09:05:03:007";
    QCOMPARE(ReadFile(day + "Main_090503.log"),
             QByteArray(1 << 20, '\0') + Banner(t0) + Line(t0, kUnmarked, "opens"));
    const QByteArray t1 = "2024-03-05 09:05:33:008";
    QCOMPARE(ReadFile(day + "Main.log"), Banner(t1) + Line(t1, kUnmarked, "after 30 s"));
}

void TestSharedTree::badSettingKeepsTheDefault_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("MaxFileMB=0") << QByteArray("MaxFileMB=0");
    QTest::newRow("MaxFileMB=1025") << QByteArray("MaxFileMB=1025");
    QTest::newRow("MaxFileMB=ten") << QByteArray("MaxFileMB=ten");
    QTest::newRow("HeartSecond=0") << QByteArray("HeartSecond=0");
    QTest::newRow("HeartSecond=86401") << QByteArray("HeartSecond=86401");
    QTest::newRow("SharedRotation=2") << QByteArray("SharedRotation=2");
}

// A value out of range keeps the default, and says so: a file of 2 MiB is
// not full, and a file deleted 30 s after its open is not noticed before
// 120 s.
void TestSharedTree::badSettingKeepsTheDefault()
{
    QFETCH(QByteArray, line);
    const QString file = QStringLiteral("2024-03-05/Main.log");
    InProcessLog log("[system]\n" + line + "\n");
    QVERIFY(PutFile(log.root() + file, QByteArray(), 2 << 20));
    QCOMPARE(log.Register(), 1);
    QCOMPARE(log.Write(0, "one"), 1);
    QCOMPARE(log.Write(0, "two"), 1);
    QVERIFY(QFile::remove(log.root() + file));
    log.clock.Set(QStringLiteral("2024-03-05 09:05:33.007"));
    QCOMPARE(log.Write(0, "into the deleted file"), 1);
    QCOMPARE(log.WithLabel(QStringLiteral("配置值无效")),
             QStringList{QStringLiteral("配置值无效，未采用：") + QString::fromLatin1(line)});
    QVERIFY(!QFile::exists(log.root() + file));
    QCOMPARE(TreeOf(log.root() + QStringLiteral("2024-03-05")), QStringList());
}

void TestSharedTree::readersLockStopsNoWriter_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("full");    // below the log root
    QTest::addColumn<QString>("archive"); // below the log root
    QTest::addColumn<QByteArray>("banner");
    QTest::addColumn<QByteArray>("prefix");
    const QByteArray t0 = "2024-03-05 09:05:03:007";
    QTest::newRow("daily file") << 0 << "2024-03-05/Main.log" << "2024-03-05/Main_090504.log"
                                << Banner(t0) << kUnmarked;
    QTest::newRow("error file") << 2 << "Main_Error.log" << "Main_Error_090504.log"
                                << QByteArray() << kErrorMark;
}

// A process that may only read a full file holds a shared lock on it: the
// writers' archive step waits for it only briefly, keeps the records in
// the full file and tries again in a later second, once the lock is gone.
void TestSharedTree::readersLockStopsNoWriter()
{
    QFETCH(int, type);
    QFETCH(QString, full);
    QFETCH(QString, archive);
    QFETCH(QByteArray, banner);
    QFETCH(QByteArray, prefix);
    InProcessLog log("[system]\nSharedRotation=1\nMaxFileMB=1\n");
    const QString root = log.root();
    QVERIFY(PutFile(root + full, QByteArray(), 1 << 20));
    // The reader's lock is on an open file of its own, as another
    // process's would be.
    const int reader = ::open(QFile::encodeName(root + full).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(reader >= 0);
    QCOMPARE(::flock(reader, LOCK_SH), 0);
    QCOMPARE(log.Register(), 1);
    QCOMPARE(log.Write(type, "opens"), 1);
    QCOMPARE(log.Write(type, "while the reader holds it"), 1);
    ::close(reader);
    QCOMPARE(log.WithLabel(QStringLiteral("文件归档失败：")),
             QStringList({QStringLiteral("文件归档失败：") + root + full}));
    const QByteArray t0 = "2024-03-05 09:05:03:007";
    const QByteArray kept = QByteArray(1 << 20, '\0') + banner
        + Line(t0, prefix, "opens")
        + Line(t0, prefix, "while the reader holds it");
    QCOMPARE(ReadFile(root + full), kept);

    // The lock let go, a later second's record of a later run archives
    // the file.
    log.clock.Set(QStringLiteral("2024-03-05 09:05:04.000"));
    log.Restart();
    QCOMPARE(log.Register(), 1);
    QCOMPARE(log.Write(type, "reopens"), 1);
    QCOMPARE(log.Write(type, "archives"), 1);
    QVERIFY(ReadFile(root + archive).startsWith(kept));
    QVERIFY(ReadFile(root + full).endsWith(prefix + "archives\r\n"));
}

void TestSharedTree::hostsOfZonesApartKeepEachOthersDay_data()
{
    // Two hosts at one moment whose local dates differ: the later one's
    // pass finds the earlier one's current day among the old ones.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("earlier"); // zone, clock
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<QString>("passLine");    // the later host's, showing its pass ran; {root}: the log root
    QTest::newRow("caps, 20:00 UTC") << QByteArray("MinFreeMB=2147483647")
        << QStringList({"UTC", "2024-07-01 20:00:00.000"})
        << QStringList({"Asia/Shanghai", "2024-07-02 04:00:00.000"})
        << QStringLiteral("超出日志空间上限，已无可删除：{root}");
    QTest::newRow("retention of one day, 10:30 UTC") << QByteArray("LogSaveDay=1")
        << QStringList({"Etc/GMT+12", "2024-07-01 22:30:00.000"})
        << QStringList({"Pacific/Kiritimati", "2024-07-03 00:30:00.000"})
        << QStringLiteral("比这个日期小的，全部删掉：2024-07-02");
}

// The earlier host keeps its day's file open while the later one
// registers and runs its pass; then it writes again, into the same file.
void TestSharedTree::hostsOfZonesApartKeepEachOthersDay()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, earlier);
    QFETCH(QStringList, later);
    QFETCH(QString, passLine);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString base = tmp.path() + QStringLiteral("/base");
    QVERIFY(QDir().mkpath(base));
    QVERIFY(PutDebugIni(base, "[system]\n" + ini + "\n"));
    const QString opened = tmp.path() + QStringLiteral("/opened");
    const QString passed = tmp.path() + QStringLiteral("/passed");
    QTemporaryDir earlierRoot;
    QTemporaryDir laterRoot;
    HostRun earlierHost(earlierRoot.path());
    HostRun laterHost(laterRoot.path());
    earlierHost.setEnv(QStringLiteral("TZ"), earlier[0]);
    earlierHost.setClock(earlier[1]);
    laterHost.setEnv(QStringLiteral("TZ"), later[0]);
    laterHost.setClock(later[1]);
    // Both programs in place before either starts (see above).
    for (HostRun* host : {&earlierHost, &laterHost})
        QCOMPARE(host->run(Load::BeforeApp, {Cmd({"echo", "ready"})}).exitCode, 0);

    HostResult earlierResult;
    std::thread earlierRun([&] {
        earlierResult = earlierHost.run(
            Load::BeforeApp,
            {Cmd({"initpath", "Main", "0", base}), Cmd({"write", "Main", "0", "before"}),
             Cmd({"put", opened, ""}), Cmd({"waitfile", passed}),
             Cmd({"write", "Main", "0", "after the other's pass"})});
    });
    const HostResult laterResult = laterHost.run(
        Load::BeforeApp,
        {Cmd({"waitfile", opened}), Cmd({"initpath", "Main", "0", base}),
         Cmd({"write", "Main", "0", "its own day"}), Cmd({"put", passed, ""})});
    earlierRun.join();
    QVERIFY2(earlierResult.results == AllDone(3), qPrintable(earlierResult.lines.join('\n')));
    QVERIFY2(laterResult.results == AllDone(2), qPrintable(laterResult.lines.join('\n')));
    const QString root = base + QStringLiteral("/Log/");
    QVERIFY2(laterResult.diagnostics.contains(passLine.replace(QStringLiteral("{root}"), root)),
             qPrintable(laterResult.diagnostics.join('\n')));

    const QByteArray file = ReadFile(root + earlier[1].left(10) + QStringLiteral("/Main.log"));
    QVERIFY2(file.contains(" before\r\n") && file.contains(" after the other's pass\r\n"),
             qPrintable(TreeOf(root).join(' ')));
}

QTEST_GUILESS_MAIN(TestSharedTree)
#include "tst_sharedtree.moc"

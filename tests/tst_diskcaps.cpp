// The disk caps (LogMaxMB, MinFreeMB): what counts, what goes first, what
// never goes, and when the check runs.
#include "upkeep/diskcaps.h"
#include "format/logpaths.h"
#include "inprocesslog.h"
#include "messagecapture.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

// Drives the disk cap code at three levels. The first tests call the pure decisions directly:
// whether sizes break a cap, and whether a file name is an archive's. The next build a log root in
// a temporary directory, run EnforceDiskCaps at a fixed time, and compare both the messages and
// the entries left behind. The last go through a log with its own Debug.ini and a settable clock,
// and wait for upkeep to end before looking at the disk. Each slot ending in _data supplies the
// rows for the slot of the same name.
class TestDiskCaps : public QObject {
    Q_OBJECT

private slots:
    void overCaps_data();
    void overCaps();
    void rootArchiveNames_data();
    void rootArchiveNames();
    void capPass_data();
    void capPass();
    void openFilesStay_data();
    void openFilesStay();
    void freeSpaceFloorExactly();
    void toldToStopDeletesNothingMore();

    void keysThroughDebugIni_data();
    void keysThroughDebugIni();
    void checkedAtMostEvery120Seconds();
    void fileOpenInAnotherLogStays();
};

namespace {

const qint64 kKiB = 1024;
const qint64 kMiB = 1024 * 1024;
// The passes run directly all take this local time as the present, so 2024-07-01 is today and
// 2024-06-30 is the youngest day that may go.
const QDateTime kNow(QDate(2024, 7, 1), QTime(12, 0));
const qint64 kWindow = 120000;

// Gives one message per name, in the order given, so comparing it with the captured list checks
// the order of deletion as well as the names.
QStringList Deleted(const QStringList& names)
{
    QStringList messages;
    for (const QString& name : names)
        messages << QStringLiteral("超出日志空间上限，删除：") + name;
    return messages;
}

// Returns void, as Build does, because QVERIFY and QCOMPARE leave the function with a plain
// return. A failure here marks the test as failed but does not stop the caller.
void SetModified(const QString& path, const QString& localTime)
{
    // The text has no offset, so it is read as local time, the same as kNow. Archive times and day
    // boundaries therefore agree in whatever time zone the test runs.
    const QDateTime t = QDateTime::fromString(localTime, QStringLiteral("yyyy-MM-dd hh:mm"));
    QVERIFY(t.isValid());
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(t.toSecsSinceEpoch());
    times[0].tv_nsec = times[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Builds a log root from lines: "dir NAME BYTES" (a date directory with
// one sparse file), "file NAME BYTES MODIFIED" (a file in the log root,
// modified at "yyyy-MM-dd hh:mm"), "link NAME" (a link to a directory
// outside the log root, holding 5 MiB).
void Build(const QString& root, const QString& outside, const QStringList& lines)
{
    // Fields are split at single spaces, so names in a tree line cannot contain one. The date and
    // time of a "file" line arrive as f[3] and f[4] and are joined again below.
    for (const QString& line : lines) {
        const QStringList f = line.split(QLatin1Char(' '));
        if (f[0] == QLatin1String("dir")) {
            QVERIFY(PutFile(root + f[1] + QStringLiteral("/Main.log"), "", f[2].toLongLong()));
        } else if (f[0] == QLatin1String("file")) {
            QVERIFY(PutFile(root + f[1], "", f[2].toLongLong()));
            // Has to follow the writing of the file, which would set the modification time to the
            // present.
            SetModified(root + f[1], f[3] + QLatin1Char(' ') + f[4]);
        } else {
            // At 5 MiB the target is far over the 1 MiB cap of the link row, so a walk that
            // followed the link would show it by deleting something.
            QVERIFY(PutFile(outside + QStringLiteral("/big.log"), "", 5 * kMiB));
            QVERIFY(QFile::link(outside, root + f[1]));
        }
    }
}

// Sorted by name, so that lists can be compared directly. A directory that does not exist gives an
// empty list, which capPass relies on for trees without a link.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

void TestDiskCaps::overCaps_data()
{
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("minFree");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<bool>("over");
    // Both limits are inclusive: a total equal to the cap and free space equal to the floor are
    // still within. A single byte past either one is over.
    QTest::newRow("at the cap") << kMiB << qint64(0) << kMiB << qint64(0) << false;
    QTest::newRow("a byte over the cap") << kMiB << qint64(0) << kMiB + 1 << qint64(0) << true;
    QTest::newRow("free space at the floor") << qint64(0) << kMiB << 100 * kMiB << kMiB << false;
    QTest::newRow("a byte below the floor") << qint64(0) << kMiB << qint64(0) << kMiB - 1 << true;
    // The total of 0 is within its cap, so only the missing free space can make this row true.
    QTest::newRow("either one is enough") << kMiB << kMiB << qint64(0) << qint64(0) << true;
    // Zero turns a cap off. Otherwise a total of 100 MiB would exceed a cap of 0 bytes.
    QTest::newRow("no caps") << qint64(0) << qint64(0) << 100 * kMiB << qint64(0) << false;
}

void TestDiskCaps::overCaps()
{
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, minFree);
    QFETCH(qint64, total);
    QFETCH(qint64, free);
    QFETCH(bool, over);
    DiskCaps caps;
    caps.maxBytes = maxBytes;
    caps.minFreeBytes = minFree;
    QCOMPARE(IsOverCaps(caps, total, free), over);
}

void TestDiskCaps::rootArchiveNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("archive");
    QTest::newRow("error archive") << QByteArray("Main_Error_143015.log") << true;
    QTest::newRow("operator archive with a counter") << QByteArray("Main_Operator_143015_001.log") << true;
    // The first "_Error_" is followed by "1", not by a six-digit time. Only the last one makes
    // this an archive, of a log named "A_Error_1", so a check that stops at the first match would
    // fail here.
    QTest::newRow("a name with underscores") << QByteArray("A_Error_1_Error_000000.log") << true;
    QTest::newRow("the error file itself") << QByteArray("Main_Error.log") << false;
    // Here the log itself is named "X_Error_143015" and this is its live error file. The kind and
    // time must stand at the end of the name; finding them somewhere inside is not enough.
    QTest::newRow("the error file of a log named like an archive")
        << QByteArray("X_Error_143015_Error.log") << false;
    QTest::newRow("no name before the kind") << QByteArray("_Error_143015.log") << false;
    QTest::newRow("five digits") << QByteArray("Main_Error_14301.log") << false;
    QTest::newRow("two-digit counter") << QByteArray("Main_Error_143015_01.log") << false;
    // The time stands before the kind here, while an archive in the log root has the kind first.
    QTest::newRow("debug archive of a daily file") << QByteArray("Main_143015_Debug.log") << false;
    QTest::newRow("another kind") << QByteArray("Main_Debug_143015.log") << false;
    QTest::newRow("not .log") << QByteArray("Main_Error_143015.txt") << false;
    QTest::newRow("compressed archive") << QByteArray("Main_Error_143015_001.log.gz") << true;
    QTest::newRow("a compressor's temporary file") << QByteArray("Main_Error_143015.log.gz.tmp") << false;
}

void TestDiskCaps::rootArchiveNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, archive);
    QCOMPARE(IsRootArchiveName(QString::fromUtf8(name)), archive);
}

void TestDiskCaps::capPass_data()
{
    // On 2024-07-01 12:00; sizes in bytes; "deleted" in the order they go.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("minFree");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<bool>("unmet");
    // Two of these are 524288 + 524288 = 1048576 bytes, exactly the 1 MiB cap. The next row adds
    // one byte to tip it over.
    const qint64 half = 512 * kKiB;
    QTest::newRow("exactly at the cap: nothing goes")
        << QStringList({"dir 2024-06-01 " + QString::number(half), "dir 2024-06-02 " + QString::number(half),
                        "dir 2024-07-01 0"})
        << kMiB << qint64(0) << QStringList() << false;
    // The newer day is created first, so the row also shows that the date in the name decides, not
    // the order of creation.
    QTest::newRow("a byte over: the oldest directory goes")
        << QStringList({"dir 2024-06-02 " + QString::number(half), "dir 2024-06-01 " + QString::number(half + 1),
                        "dir 2024-07-01 0"})
        << kMiB << qint64(0) << QStringList({"2024-06-01"}) << false;
    // The total is 1800000. Without 2024-06-01 it is 1200000, still over 1000000; without
    // 2024-06-02 as well it is 600000, so 2024-06-03 stays.
    QTest::newRow("partly over: whole entries go, oldest first, until within")
        << QStringList({"dir 2024-06-01 600000", "dir 2024-06-03 600000", "dir 2024-06-02 600000"})
        << qint64(1000000) << qint64(0) << QStringList({"2024-06-01", "2024-06-02"}) << false;
    // A directory ranks by the end of its day, an archive by its modification time. The archive
    // from 10:00 is thus older than the directory of the same date, and removing it leaves 600000,
    // within the cap.
    QTest::newRow("an archive older than a day's end goes before that day")
        << QStringList({"dir 2024-06-01 600000", "file Main_Error_100000.log 600000 2024-06-01 10:00"})
        << qint64(1000000) << qint64(0) << QStringList({"Main_Error_100000.log"}) << false;
    // The counted total is 300000 + 600000 = 900000, and 300000 once the archive is gone. If the
    // .tmp file counted too, 900000 would remain, over the 800000 cap, and the directory would go
    // as well.
    QTest::newRow("a compressed archive counts by its size and goes by its time")
        << QStringList({"dir 2024-06-01 300000", "file Main_Error_100000.log.gz 600000 2024-06-01 10:00",
                        "file Main_Error_100000.log.gz.tmp 600000 2024-06-01 10:00"})
        << qint64(800000) << qint64(0) << QStringList({"Main_Error_100000.log.gz"}) << false;
    // The day ends at midnight, half an hour before the archive was last modified, so the
    // directory is the older of the two.
    QTest::newRow("a day goes before an archive of the next day")
        << QStringList({"dir 2024-06-01 600000", "file Main_Operator_003000_001.log 600000 2024-06-02 00:30"})
        << qint64(1000000) << qint64(0) << QStringList({"2024-06-01"}) << false;
    // Deleting 2024-06-30 frees only 100 bytes. The 6000000 left are still over the cap but may
    // not be touched, so the pass ends with the message that nothing more can be deleted.
    QTest::newRow("today's and later directories and today's archives stay, reported")
        << QStringList({"dir 2024-07-01 2000000", "dir 2024-07-05 2000000",
                        "file Main_Error_080000.log 2000000 2024-07-01 08:00",
                        "dir 2024-06-30 100"})
        << kMiB << qint64(0) << QStringList({"2024-06-30"}) << true;
    // Only the 100000 bytes of 2024-06-01 count. Main_Error_1200.log looks like an archive but has
    // a four-digit time, and "backup" is not a date.
    QTest::newRow("channel files and other names neither count nor go")
        << QStringList({"file Main_Error.log 5000000 2020-01-01 00:00", "file notes.txt 5000000 2020-01-01 00:00",
                        "file Main_Error_1200.log 5000000 2020-01-01 00:00", "dir backup 5000000",
                        "dir 2024-06-01 100000"})
        << kMiB << qint64(0) << QStringList() << false;
    QTest::newRow("a link named like a date is neither followed nor counted")
        << QStringList({"link 2024-05-01", "dir 2024-06-01 100000"})
        << kMiB << qint64(0) << QStringList() << false;
    // No disk can offer this much free space, so the pass runs through everything it may delete
    // and still reports the floor as unmet. Today's directory stays.
    QTest::newRow("free space below the floor: every old entry goes")
        << QStringList({"dir 2024-06-02 10", "file Main_Error_120000.log 10 2024-06-01 12:00",
                        "dir 2024-06-01 10", "dir 2024-07-01 10"})
        << qint64(0) << std::numeric_limits<qint64>::max()
        << QStringList({"Main_Error_120000.log", "2024-06-01", "2024-06-02"}) << true;
    QTest::newRow("free space above the floor: nothing goes")
        << QStringList({"dir 2024-06-01 10"}) << qint64(0) << qint64(1) << QStringList() << false;
}

void TestDiskCaps::capPass()
{
    QFETCH(QStringList, tree);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, minFree);
    QFETCH(QStringList, deleted);
    QFETCH(bool, unmet);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("Log/"));
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(root));
    Build(root, outside, tree);
    const QStringList before = Entries(root);

    DiskCaps caps;
    caps.maxBytes = maxBytes;
    caps.minFreeBytes = minFree;
    QStringList messages;
    {
        // The messages are copied out inside the block because the capture ends with it.
        const MessageCapture capture;
        EnforceDiskCaps(root, caps, kNow, kWindow);
        messages = capture.Messages();
    }

    QStringList expected = Deleted(deleted);
    if (unmet)
        expected << QStringLiteral("超出日志空间上限，已无可删除：") + root;
    // Compares the whole list, so an unexpected extra message fails the row just as a missing one
    // does. The closing message names the log root, not an entry.
    QCOMPARE(messages, expected);
    QStringList kept = before;
    for (const QString& name : deleted)
        kept.removeOne(name);
    QCOMPARE(Entries(root), kept);
    // The link's target must keep its one file: a tree with a link expects 1 entry here, a tree
    // without one expects 0.
    QCOMPARE(Entries(outside).size(), tree.filter(QStringLiteral("link ")).size());
}

void TestDiskCaps::openFilesStay_data()
{
    QTest::addColumn<QString>("open");
    QTest::addColumn<QStringList>("deleted");
    QTest::newRow("a directory holding an open file stays; the next one goes")
        << "2024-06-01/Main.log" << QStringList({"Main_Error_120000.log", "2024-06-02"});
    QTest::newRow("an open archive stays")
        << "Main_Error_120000.log" << QStringList({"2024-06-01", "2024-06-02"});
}

void TestDiskCaps::openFilesStay()
{
    QFETCH(QString, open);
    QFETCH(QStringList, deleted);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("Log/"));
    Build(root, QString(), {"dir 2024-06-01 10", "file Main_Error_120000.log 10 2024-06-01 12:00",
                            "dir 2024-06-02 10"});
    // Stays open until the test function returns, so it is held through the whole pass. Being open
    // for reading is enough to keep the entry.
    QFile held(root + open);
    QVERIFY(held.open(QIODevice::ReadOnly));
    DiskCaps caps;
    caps.minFreeBytes = std::numeric_limits<qint64>::max();
    QStringList messages;
    {
        const MessageCapture capture;
        EnforceDiskCaps(root, caps, kNow, kWindow);
        messages = capture.Messages();
    }
    // Only the leading messages are compared, as many as there are expected deletions. The floor
    // cannot be met, so another message may follow them.
    QCOMPARE(messages.mid(0, deleted.size()), Deleted(deleted));
    QVERIFY(QFile::exists(root + open));
}

void TestDiskCaps::freeSpaceFloorExactly()
{
    // A file system of its own, so that nobody else changes its free space.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray at = QFile::encodeName(tmp.path());
    // Mounting usually needs privileges, so a refusal skips the test instead of failing it.
    if (::mount("rvqlog-test", at.constData(), "tmpfs", 0, "size=4m") != 0)
        QSKIP(qPrintable(QStringLiteral("mount refused here: ") + QString::fromLocal8Bit(strerror(errno))));
    // Declared after tmp and therefore destroyed before it: the file system is detached first, and
    // only then does QTemporaryDir remove the directory it was mounted on. This also holds when a
    // check returns early.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{at};
    const QString root = tmp.filePath(QStringLiteral("Log/"));
    // Written with real bytes, unlike the sparse files of Build, since a sparse file takes up
    // almost no space and deleting it would free almost none.
    for (const QString& day : {QStringLiteral("2024-06-01"), QStringLiteral("2024-06-02")})
        QVERIFY(PutFile(root + day + QStringLiteral("/Main.log"), QByteArray(256 * kKiB, 'x')));
    struct statvfs vfs;
    QCOMPARE(::statvfs(at.constData(), &vfs), 0);
    // f_bavail counts blocks in units of f_frsize, so the product is in bytes. Both factors are
    // widened first to keep the multiplication in 64 bits.
    const qint64 free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);

    DiskCaps caps;
    caps.minFreeBytes = free;
    EnforceDiskCaps(root, caps, kNow, kWindow);
    QCOMPARE(Entries(root), QStringList({"2024-06-01", "2024-06-02"}));
    // One byte more than is free: the oldest day frees enough.
    caps.minFreeBytes = free + 1;
    EnforceDiskCaps(root, caps, kNow, kWindow);
    QCOMPARE(Entries(root), QStringList({"2024-06-02"}));
}

namespace {
// The hook takes no arguments, so the path it watches and the flag it raises have to be globals.
// The flag is atomic and is handed to the walk by address.
std::atomic<bool> gStopWalk{false};
QString gStopOnceGone;
// Tells the walk to stop as soon as its first deletion is done.
void StopOnceGone()
{
    if (!QFile::exists(gStopOnceGone))
        gStopWalk = true;
}
} // namespace

void TestDiskCaps::toldToStopDeletesNothingMore()
{
    // Three old days over the floor: told to stop once the oldest is gone,
    // the walk deletes no other, and reports only that one.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("Log/"));
    Build(root, QString(), {"dir 2024-06-01 10", "dir 2024-06-02 10", "dir 2024-06-03 10"});
    DiskCaps caps;
    caps.minFreeBytes = std::numeric_limits<qint64>::max();
    // Flag and path must be set before the hook is installed, because the hook reads the path at
    // each step of the walk.
    gStopWalk = false;
    gStopOnceGone = root + QStringLiteral("2024-06-01");
    gCapsWalkStepHook = &StopOnceGone;
    QStringList messages;
    {
        const MessageCapture capture;
        EnforceDiskCaps(root, caps, kNow, kWindow, &gStopWalk);
        messages = capture.Messages();
    }
    // Removed before the first check that could return early, so that passes in later tests do not
    // call it.
    gCapsWalkStepHook = nullptr;
    // Shows that the hook ran and saw the first day gone; without this the checks below could pass
    // for another reason.
    QVERIFY(gStopWalk.load());
    // The floor is still unmet, yet the message that nothing more can be deleted must not appear,
    // since the walk was stopped and did not run out of entries.
    QCOMPARE(messages, Deleted({"2024-06-01"}));
    QCOMPARE(Entries(root), QStringList({"2024-06-02", "2024-06-03"}));
    // Stopped before it starts: nothing at all.
    messages.clear();
    {
        const MessageCapture capture;
        // The flag is still true from the first pass, so this one is told to stop from the
        // beginning.
        EnforceDiskCaps(root, caps, kNow, kWindow, &gStopWalk);
        messages = capture.Messages();
    }
    QCOMPARE(messages, QStringList());
    QCOMPARE(Entries(root), QStringList({"2024-06-02", "2024-06-03"}));
}

void TestDiskCaps::keysThroughDebugIni_data()
{
    // Two old days of 600 KiB each and today, on 2024-07-01, at load.
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QString>("refused");
    QTest::newRow("no key: nothing goes") << QByteArray() << QStringList() << QString();
    // The old days total 1200 KiB against a cap of 1024 KiB. Dropping the oldest leaves 600 KiB.
    QTest::newRow("LogMaxMB=1: the oldest day goes, 600 KiB fits")
        << QByteArray("LogMaxMB=1\n") << QStringList({"2024-06-01"}) << QString();
    QTest::newRow("LogMaxMB=2: 1200 KiB fits") << QByteArray("LogMaxMB=2\n") << QStringList() << QString();
    QTest::newRow("LogMaxMB=0 is off") << QByteArray("LogMaxMB=0\n") << QStringList() << QString();
    QTest::newRow("LogMaxMB=-1 is off, reported")
        << QByteArray("LogMaxMB=-1\n") << QStringList() << "LogMaxMB=-1";
    QTest::newRow("LogMaxMB not a number is off, reported")
        << QByteArray("LogMaxMB=1M\n") << QStringList() << "LogMaxMB=1M";
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, and 2024-06-01 would go as in the
    // LogMaxMB=1 row.
    QTest::newRow("LogMaxMB beyond the int range is off, never wrapped to 1")
        << QByteArray("LogMaxMB=4294967297\n") << QStringList() << "LogMaxMB=4294967297";
    // About 2 PiB in bytes, which no longer fits in 32 bits. The product has to be formed in 64
    // bits for the floor to come out above the free space.
    QTest::newRow("MinFreeMB at the largest int: every old day goes")
        << QByteArray("MinFreeMB=2147483647\n") << QStringList({"2024-06-01", "2024-06-02"}) << QString();
    QTest::newRow("MinFreeMB=1: free space enough") << QByteArray("MinFreeMB=1\n") << QStringList() << QString();
    QTest::newRow("MinFreeMB=-3 is off, reported")
        << QByteArray("MinFreeMB=-3\n") << QStringList() << "MinFreeMB=-3";
}

void TestDiskCaps::keysThroughDebugIni()
{
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, gone);
    QFETCH(QString, refused);
    InProcessLog main("[system]\n" + keys, QStringLiteral("2024-07-01 12:00:00.000"));
    // Put in place before Register, so the old days are already there for the check at load.
    for (const QString& day : {QStringLiteral("2024-06-01"), QStringLiteral("2024-06-02")})
        QVERIFY(PutFile(main.root() + day + QStringLiteral("/Main.log"), "", 600 * kKiB));
    QCOMPARE(main.Register(), 1);
    QCOMPARE(main.Write(0, "today"), 1);
    QVERIFY(main.WaitForUpkeep());
    QStringList kept = {"2024-06-01", "2024-06-02", "2024-07-01"};
    for (const QString& day : gone)
        kept.removeOne(day);
    QCOMPARE(Entries(main.root()), kept);
    QCOMPARE(main.WithLabel(QStringLiteral("超出日志空间上限，删除：")).size(), gone.size());
    const QStringList refusals = main.WithLabel(QStringLiteral("配置值无效，未采用："));
    // A refusal must be reported exactly when the row expects one. The loop then checks the text
    // of each report without fixing how many there are.
    QCOMPARE(refusals.isEmpty(), refused.isEmpty());
    for (const QString& refusal : refusals)
        QCOMPARE(refusal, QStringLiteral("配置值无效，未采用：") + refused);
}

void TestDiskCaps::checkedAtMostEvery120Seconds()
{
    // Within the cap at load; a day of 600 KiB more appears a second later.
    InProcessLog main("[system]\nLogMaxMB=1\n", QStringLiteral("2024-07-01 12:00:00.000"));
    QVERIFY(PutFile(main.root() + QStringLiteral("2024-06-01/Main.log"), "", 600 * kKiB));
    const QString lateDay = main.root() + QStringLiteral("2024-06-02");
    QCOMPARE(main.Register(), 1);
    QCOMPARE(main.Write(0, "at load"), 1);
    QVERIFY(main.WaitForUpkeep());
    QVERIFY(PutFile(lateDay + QStringLiteral("/Main.log"), "", 600 * kKiB));
    // Exactly 120 s after load, which is still inside the interval even though 1200 KiB now exceed
    // the 1 MiB cap. One millisecond later, below, the check runs and the oldest day goes.
    main.clock.Set(QStringLiteral("2024-07-01 12:02:00.000"));
    QCOMPARE(main.Write(0, "120 s after load: not yet"), 1);
    QVERIFY(main.WaitForUpkeep());
    QCOMPARE(Entries(main.root()), QStringList({"2024-06-01", "2024-06-02", "2024-07-01"}));
    main.clock.Set(QStringLiteral("2024-07-01 12:02:00.001"));
    QCOMPARE(main.Write(0, "more than 120 s after load"), 1);
    QVERIFY(main.WaitForUpkeep());
    QCOMPARE(Entries(main.root()), QStringList({"2024-06-02", "2024-07-01"}));
}

void TestDiskCaps::fileOpenInAnotherLogStays()
{
    // Srv keeps yesterday's file open while Main writes on the new day: the
    // cap pass that Main's record runs must not delete Srv's open file.
    InProcessLog main("[system]\nLogMaxMB=1\n", QStringLiteral("2024-06-30 23:59:00.000"));
    const QString yesterday = main.root() + QStringLiteral("2024-06-30");
    QCOMPARE(main.Register(), 1);
    QVERIFY(main.WaitForUpkeep());
    QCOMPARE(main.RegisterServer(QStringLiteral("Srv")), 1);
    // Opens Srv's file in the directory of 2024-06-30. Srv writes nothing after this, so it does
    // not move on to the new day and the file stays open.
    QCOMPARE(main.Write(0, "yesterday", QStringLiteral("Srv")), 1);
    // Puts the total over the 1 MiB cap. This file is not held by a log, so its survival shows
    // that an open file protects its whole directory.
    QVERIFY(PutFile(yesterday + QStringLiteral("/Big.log"), "", 2 * kMiB));
    // 121 s after the start, past both midnight and the 120 s interval, so Main's next record
    // opens a new day and also triggers a check.
    main.clock.Set(QStringLiteral("2024-07-01 00:01:01.000"));
    QCOMPARE(main.Write(0, "a new day, more than 120 s later"), 1);
    QVERIFY(main.WaitForUpkeep());
    QCOMPARE(Entries(yesterday), QStringList({"Big.log", "Srv_235900_frist.log"}));
    QCOMPARE(main.WithLabel(QStringLiteral("超出日志空间上限，已无可删除：")),
             QStringList({QStringLiteral("超出日志空间上限，已无可删除：") + main.root()}));
}

// Runs the test slots in the order they are declared, under a QCoreApplication, so no display is
// needed. The moc output is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestDiskCaps)
#include "tst_diskcaps.moc"

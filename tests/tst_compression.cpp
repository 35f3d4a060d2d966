// Compressed archives: a compressor stopped at any step leaves the archive
// or its whole compressed copy, never neither and never half a file under
// the final name; a run after it finishes the job. Which files of a tree
// are compressed, and reading them back.
#include "disk/compression.h"
#include "disk/gzipreader.h"
#include "testfiles.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Record lines as the library writes them, of several kinds and lengths.
QByteArray SomeRecords(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        // Adding 10 and 100 keeps the minute, second and millisecond fields at a fixed width
        // without padding: i = 6100 gives 09:11:21:800. The stamps depend on i alone, so the same
        // count gives the same bytes, and a shorter run is the beginning of a longer one.
        const QByteArray stamp = "2024-03-05 09:" + QByteArray::number(10 + i / 6000 % 50) + ":"
            + QByteArray::number(10 + i / 100 % 50) + ":" + QByteArray::number(100 + i % 900);
        bytes += Line(stamp, i % 7 == 0 ? kErrorMark : kUnmarked,
                      "第 " + QByteArray::number(i) + " 条 reply from 10.0.0." + QByteArray::number(i % 255));
    }
    return bytes;
}

// The three outcomes stay apart in a failed comparison: no bytes when the file cannot be opened,
// "(damaged)" when the reader refuses it, otherwise the unpacked content.
QByteArray Unpacked(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray out;
    const bool ok = ReadGzipFd(fd, &out);
    ::close(fd);
    return ok ? out : QByteArray("(damaged)");
}

// The directory's names, sorted.
QStringList Names(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The hook is given the step and nothing else, so the step to stop after travels in this global.
// It is set after the fork, which leaves the test process's own copy alone.
CompressStep gStopAfter;

// _exit runs no destructors and no exit handlers, so whatever the compressor has on disk at this
// step stays as it is. Status 0 tells the parent that the step was reached.
void ExitAtStop(CompressStep step)
{
    if (step == gStopAfter)
        ::_exit(0);
}

// A compressor in a child process, killed (it ends at once, no cleanup)
// right after the step.
bool CompressInChildStoppedAfter(const QString& dir, const QByteArray& name, CompressStep step)
{
    const pid_t child = ::fork();
    if (child == 0) {
        gStopAfter = step;
        const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
        CompressFileAt(dirFd, name, ExitAtStop);
        ::_exit(1); // the step never came
    }
    int status = 0;
    // A child that ran past the compressor reports 1, and one ended by a signal fails WIFEXITED.
    // Both give false, so a step that never comes fails the test instead of passing unnoticed.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the compressor in the test process and gives its result. Without a hook it goes through all
// its steps, as an ordinary run does.
CompressResult CompressHere(const QString& dir, const QByteArray& name, CompressStepHook hook = nullptr)
{
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    const CompressResult result = CompressFileAt(dirFd, name, hook);
    ::close(dirFd);
    return result;
}

// Full path of the log that AppendAtWritten adds to; a test sets it before it passes the hook.
QString gAppendTo;

// Adds a record once the compressed copy is written, so that copy no longer holds all of the log.
// A failed QVERIFY here marks the test as failed but returns from the hook alone.
void AppendAtWritten(CompressStep step)
{
    if (step == CompressStep::Written)
        QVERIFY(PutFile(gAppendTo, ReadFile(gAppendTo) + "late record\r\n"));
}

// Sets access and modification time to a whole second. It has to follow the writing of the file,
// because a write sets the modification time to the present again.
void SetModifiedSecs(const QString& path, qint64 secs)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(secs);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

} // namespace

// Lets QtTest carry the step in a data column and QFETCH take it out again. The macro has to stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(CompressStep)

class TestCompression : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs a slot ending in _data first and then the slot of the same name once for each
    // row it added.
    void stoppedAtAnyStepNothingIsLost_data();
    void stoppedAtAnyStepNothingIsLost();
    void aFileWrittenToMeanwhileStaysAsItIs();
    void aFileAnotherCompressorHoldsIsLeft();
    void aLeftCopyThatDiffersIsNotTaken();
    void whatATreeRunCompresses();
    void readingBack_data();
    void readingBack();
};

void TestCompression::stoppedAtAnyStepNothingIsLost_data()
{
    QTest::addColumn<CompressStep>("step");
    QTest::addColumn<QStringList>("left");
    // The lists are in name order because Names sorts its result; the log comes before the longer
    // names that begin with it.
    const QStringList plainAndTemporary = {"Main_090503.log", "Main_090503.log.gz.tmp"};
    const QStringList plainAndCopy = {"Main_090503.log", "Main_090503.log.gz"};
    // Bytes already written outlive the process that wrote them, so stopping before or after the
    // sync leaves the same names. The two rows differ in where the child ends.
    QTest::newRow("written, not synced") << CompressStep::Written << plainAndTemporary;
    QTest::newRow("synced, not renamed") << CompressStep::Synced << plainAndTemporary;
    QTest::newRow("renamed, directory not synced") << CompressStep::Renamed << plainAndCopy;
    QTest::newRow("directory synced, original not removed") << CompressStep::DirectorySynced << plainAndCopy;
    QTest::newRow("original removed") << CompressStep::Removed << QStringList({"Main_090503.log.gz"});
}

void TestCompression::stoppedAtAnyStepNothingIsLost()
{
    QFETCH(CompressStep, step);
    QFETCH(QStringList, left);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path();
    // 20000 records make more than a megabyte, so half a file would differ clearly from a whole
    // one.
    const QByteArray records = SomeRecords(20000);
    QVERIFY(PutFile(dir + "/Main_090503.log", records));

    QVERIFY(CompressInChildStoppedAfter(dir, "Main_090503.log", step));
    QCOMPARE(Names(dir), left);
    // Whatever is under either name is whole.
    if (left.contains("Main_090503.log"))
        QCOMPARE(ReadFile(dir + "/Main_090503.log"), records);
    if (left.contains("Main_090503.log.gz"))
        QCOMPARE(Unpacked(dir + "/Main_090503.log.gz"), records);

    // The next run finishes: only the whole compressed file is left.
    if (step != CompressStep::Removed)
        QCOMPARE(CompressHere(dir, "Main_090503.log"), CompressResult::Done);
    // The run after a stop must also clear away a leftover .gz.tmp, and after a stop past the
    // rename it must accept the copy already there as its own. When the original was already
    // removed there is nothing left to run on.
    QCOMPARE(Names(dir), QStringList({"Main_090503.log.gz"}));
    QCOMPARE(Unpacked(dir + "/Main_090503.log.gz"), records);
}

void TestCompression::aFileWrittenToMeanwhileStaysAsItIs()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    gAppendTo = tmp.path() + "/Main_090503.log";
    const QByteArray records = SomeRecords(100);
    QVERIFY(PutFile(gAppendTo, records));
    // The late record is in the log but not in the copy just made, so removing the log would lose
    // it. The compressor has to notice this after Written, report Changed and take its temporary
    // file away, as the listing below shows.
    QCOMPARE(CompressHere(tmp.path(), "Main_090503.log", AppendAtWritten), CompressResult::Changed);
    QCOMPARE(Names(tmp.path()), QStringList({"Main_090503.log"}));
    QCOMPARE(ReadFile(gAppendTo), records + "late record\r\n");
}

void TestCompression::aFileAnotherCompressorHoldsIsLeft()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.path() + "/Main_090503.log";
    QVERIFY(PutFile(path, SomeRecords(100)));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    // An flock lock belongs to the opened file, not to the process, so the compressor's own open
    // of the same log conflicts with it even within this process. The descriptor must stay open
    // until CompressHere has returned.
    QCOMPARE(::flock(fd, LOCK_EX), 0);
    QCOMPARE(CompressHere(tmp.path(), "Main_090503.log"), CompressResult::Busy);
    ::close(fd);
    QCOMPARE(Names(tmp.path()), QStringList({"Main_090503.log"}));
}

// Something else at the compressed name (not made by a compressor from
// this file): neither is touched.
void TestCompression::aLeftCopyThatDiffersIsNotTaken()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path();
    const QByteArray records = SomeRecords(100);
    // Makes a sound gzip file with the wrong content. Its 50 records are the beginning of the 100
    // in the log, so a comparison that stopped at the end of the copy would take the two for
    // equal.
    QVERIFY(PutFile(dir + "/A.log", SomeRecords(50)));
    QCOMPARE(CompressHere(dir, "A.log"), CompressResult::Done);
    QVERIFY(QFile::rename(dir + "/A.log.gz", dir + "/Main_090503.log.gz"));
    QVERIFY(PutFile(dir + "/Main_090503.log", records));
    QCOMPARE(CompressHere(dir, "Main_090503.log"), CompressResult::Failed);
    QCOMPARE(ReadFile(dir + "/Main_090503.log"), records);
    QCOMPARE(Unpacked(dir + "/Main_090503.log.gz"), SomeRecords(50));
}

void TestCompression::whatATreeRunCompresses()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.path() + "/Log/";
    const qint64 now = QDateTime(QDate(2024, 3, 5), QTime(12, 0)).toSecsSinceEpoch();
    const qint64 old = now - 3600;
    // The 600 given to CompressTree lies between the two ages, 60 and 3600 seconds, so a fresh
    // file is left for its age alone while an old one is judged by its name and place.
    const qint64 fresh = now - 60;
    // path, modified, compressed afterwards
    const QList<std::tuple<QString, qint64, bool>> files = {
        {"2024-03-04/Main.log", old, true},
        {"2024-03-04/Srv_091502_frist.log", old, true},
        {"2024-03-04/notes.txt", old, false},
        {"2024-03-04/Main_091502.log", fresh, false}, // a writer may still be in it
        {"2024-03-05/Main.log", old, false},          // today's daily file
        {"2024-03-05/Main_091502.log", old, true},    // its archive
        {"2024-03-05/Main_091502_001_Debug.log", old, false}, // no Main_Debug.log beside it
        {"2024-03-05/Srv_091502_frist.log", old, false},      // server mode: may be current
        {"2024-03-05/Srv_101502.log", old, false},
        {"Main_Error.log", old, false},
        {"Main_Error_091502.log", old, true},
        {"Main_Operator_091502_001.log", old, true},
        {"Main_Operator_101502.log", fresh, false},
    };
    QMap<QString, QByteArray> contents;
    for (const auto& file : files) {
        // The path at the end makes each content different, so an archive holding another file's
        // records would be found out.
        const QByteArray bytes = SomeRecords(50) + std::get<0>(file).toUtf8() + "\r\n";
        QVERIFY(PutFile(root + std::get<0>(file), bytes));
        SetModifiedSecs(root + std::get<0>(file), std::get<1>(file));
        contents.insert(std::get<0>(file), bytes);
    }
    const CompressTally tally = CompressTree(root, "2024-03-05", now, 600, nullptr);
    int expected = 0;
    for (const auto& file : files) {
        const QString path = root + std::get<0>(file);
        if (std::get<2>(file)) {
            // Counted from the table, so a new row needs no second change; with the rows above it
            // comes to 5 of 13.
            ++expected;
            QVERIFY2(!QFile::exists(path), qPrintable(path));
            QCOMPARE(Unpacked(path + ".gz"), contents.value(std::get<0>(file)));
        } else {
            QVERIFY2(!QFile::exists(path + ".gz"), qPrintable(path));
            QCOMPARE(ReadFile(path), contents.value(std::get<0>(file)));
        }
    }
    QCOMPARE(tally.nCompressed, expected);
    // Files the rules pass over are not counted as left: eight stay uncompressed here and the
    // number is still 0.
    QCOMPARE(tally.nLeft, 0);
    QVERIFY(tally.nBytesAfter > 0 && tally.nBytesAfter < tally.nBytesBefore);
}

void TestCompression::readingBack_data()
{
    QTest::addColumn<QByteArray>("packed");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("whole");
    QTemporaryDir tmp;
    const QByteArray a = SomeRecords(3000);
    const QByteArray b = SomeRecords(10);
    QVERIFY(PutFile(tmp.path() + "/a.log", a));
    QVERIFY(PutFile(tmp.path() + "/b.log", b));
    QCOMPARE(CompressHere(tmp.path(), "a.log"), CompressResult::Done);
    QCOMPARE(CompressHere(tmp.path(), "b.log"), CompressResult::Done);
    // The packed bytes are read into memory because the temporary directory is gone when this
    // function returns, before the first row runs.
    const QByteArray packedA = ReadFile(tmp.path() + "/a.log.gz");
    const QByteArray packedB = ReadFile(tmp.path() + "/b.log.gz");
    QTest::newRow("one member") << packedA << a << true;
    // The gzip format allows members one after another, so the reader must go on after the first
    // one ends and give both contents joined.
    QTest::newRow("two members, as gzip -c a b makes") << packedA + packedB << a + b << true;
    // A gzip member ends with 8 bytes of checksum and length. Cutting 5 leaves the compressed data
    // complete but the check impossible, and that must count as damaged.
    QTest::newRow("cut short") << packedA.left(packedA.size() - 5) << QByteArray() << false;
    QTest::newRow("no gzip") << a << QByteArray() << false;
    // An empty file has no gzip header, so it is refused and not read as an archive of nothing.
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
}

void TestCompression::readingBack()
{
    QFETCH(QByteArray, packed);
    QFETCH(QByteArray, plain);
    QFETCH(bool, whole);
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/x.log.gz";
    QVERIFY(PutFile(path, packed));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QByteArray out;
    QCOMPARE(ReadGzipFd(fd, &out), whole);
    ::close(fd);
    // What a refused file leaves in out is not checked; the false result is all that is asked of
    // it.
    if (whole)
        QCOMPARE(out, plain);
}

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCompression)
#include "tst_compression.moc"

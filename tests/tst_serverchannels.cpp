// Server-mode main and debug channels: time-named files, no banner, no
// archive; on a registry of the test's own under the scoped fake clock.
#include "inprocesslog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Debug.ini that lets debug records through, merged into the main file or
// kept in their own.
const char* const kDebugMerged = "[system]\r\nDebug=1\r\n";
// A file without the MergeDebugLog key gets merging, so only the variant that keeps debug records
// apart has to name it.
const char* const kDebugApart = "[system]\r\nDebug=1\r\nMergeDebugLog=0\r\n";

// The log of a server-mode test, its clock starting at start.
struct ServerLog : InProcessLog {
    // The base takes the ini first and the clock second. Here the start comes first, because each
    // test sets it while many leave the ini out.
    explicit ServerLog(const QString& start, const QByteArray& ini = QByteArray())
        : InProcessLog(ini, start)
    {
    }
    // Plain concatenation, so relative carries no leading slash. That is also the form in which
    // TreeOf lists files, which lets one string serve both the listing and the read.
    QString logFile(const QString& relative) const { return root() + relative; }
    // A sparse file of size bytes below the log root, as an earlier run
    // would have left it.
    bool Presize(const QString& relative, qint64 size) const
    {
        // Only the length is set, the content stays empty. Such a file reads back as size zero
        // bytes, which is why the tests expect QByteArray(n, '\0') in front of the records they
        // wrote.
        return PutFile(logFile(relative), QByteArray(), size);
    }
};

} // namespace

// Each test registers a server-mode log, writes at set clock times, then compares the complete
// file list below the root and the bytes of the files in it. Because the list is compared whole, a
// stray file fails a test just as a missing one does, and a banner would show up as extra bytes.
class TestServerChannels : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the slot named NAME_data first and then runs NAME once per row, so the two
    // names must stay in step.
    void firstRecordOpensFristFile_data();
    void firstRecordOpensFristFile();
    void laterRunInSameSecondAppends();
    void sizeLimit_data();
    void sizeLimit();
    void changeOfDate_data();
    void changeOfDate();
    void rolloverSkipsAFullFileOfTheSameSecond();
    void vanishedFileGivesNewFristFile_data();
    void vanishedFileGivesNewFristFile();
};

// Entry i of contents belongs to entry i of files, so both lists need the same length. The files
// stand in the order TreeOf gives, where "2024-..." comes before "Main_...".
void TestServerChannels::firstRecordOpensFristFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArrayList>("contents");

    // Records put a colon before the milliseconds, while the clock is set with a dot: 09:15:02.345
    // is written as 09:15:02:345. The file name keeps whole seconds only, 091502.
    const char* stamp = "2024-03-05 09:15:02:345";
    QTest::newRow("unmarked record: NAME_hhmmss_frist.log, no banner")
        << QByteArray() << 0 << QStringList{"2024-03-05/Main_091502_frist.log"}
        << QByteArrayList{Line(stamp, kUnmarked, "hello")};
    // The list has a single entry: with debug kept apart, a debug record alone does not create the
    // main file.
    QTest::newRow("debug record kept apart: NAME_hhmmss_Debug_frist.log")
        << QByteArray(kDebugApart) << 1 << QStringList{"2024-03-05/Main_091502_Debug_frist.log"}
        << QByteArrayList{Line(stamp, kDebugMark, "hello")};
    QTest::newRow("debug record merged: main frist file with debug prefix")
        << QByteArray(kDebugMerged) << 1 << QStringList{"2024-03-05/Main_091502_frist.log"}
        << QByteArrayList{Line(stamp, kDebugMark, "hello")};
    // The same line goes to both files. The one in the log root carries neither date nor time in
    // its name.
    QTest::newRow("error record: also NAME_Error.log in the log root")
        << QByteArray() << 2 << QStringList{"2024-03-05/Main_091502_frist.log", "Main_Error.log"}
        << QByteArrayList{Line(stamp, kErrorMark, "hello"), Line(stamp, kErrorMark, "hello")};
    QTest::newRow("operation record: also NAME_Operator.log in the log root")
        << QByteArray() << 4 << QStringList{"2024-03-05/Main_091502_frist.log", "Main_Operator.log"}
        << QByteArrayList{Line(stamp, kOperatorMark, "hello"), Line(stamp, kOperatorMark, "hello")};
}

void TestServerChannels::firstRecordOpensFristFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, type);
    QFETCH(QStringList, files);
    QFETCH(QByteArrayList, contents);
    ServerLog s(QStringLiteral("2024-03-05 09:15:02.345"), ini);
    QCOMPARE(s.RegisterServer(), 1);
    QCOMPARE(s.Write(type, "hello"), 1);
    // This runs before the loop because a wrong list ends the test here, so a missing file is
    // reported by name and not as empty content.
    QCOMPARE(TreeOf(s.root(), QDir::Files), files);
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(ReadFile(s.logFile(files[i])), contents[i]);
}

void TestServerChannels::laterRunInSameSecondAppends()
{
    // 125 ms and 875 ms lie in the same second, so both runs arrive at the name 091502, while the
    // stamps still tell their records apart.
    ServerLog s(QStringLiteral("2024-03-05 09:15:02.125"));
    QCOMPARE(s.RegisterServer(), 1);
    QCOMPARE(s.Write(0, "first run"), 1);
    s.clock.Set(QStringLiteral("2024-03-05 09:15:02.875"));
    // The clock moves on before the restart, so nothing in the second run sees the earlier time.
    // The name is registered again before it writes.
    s.Restart();
    QCOMPARE(s.RegisterServer(), 1);
    QCOMPARE(s.Write(0, "second run"), 1);

    QCOMPARE(TreeOf(s.root(), QDir::Files), QStringList{"2024-03-05/Main_091502_frist.log"});
    QCOMPARE(ReadFile(s.logFile("2024-03-05/Main_091502_frist.log")),
             Line("2024-03-05 09:15:02:125", kUnmarked, "first run")
                 + Line("2024-03-05 09:15:02:875", kUnmarked, "second run"));
}

// The limit is compared with the size found before a record is written, not with the size the
// record would lead to. A file one byte below the limit therefore still takes a whole line and
// ends up beyond it.
void TestServerChannels::sizeLimit_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("sizeAtSecondRecord");
    QTest::addColumn<QString>("firstFile");
    QTest::addColumn<QString>("nextFile"); // empty: the second record stays

    QTest::newRow("main file of 10485759 bytes takes the record")
        << QByteArray() << 0 << kFileLimit - 1 << QStringLiteral("2024-03-05/Main_091502_frist.log") << QString();
    // The following file is named after the second of the record that opens it, 091503, and has no
    // "_frist" in its name.
    QTest::newRow("main file of 10485760 bytes: next record opens NAME_hhmmss.log")
        << QByteArray() << 0 << kFileLimit << QStringLiteral("2024-03-05/Main_091502_frist.log")
        << QStringLiteral("2024-03-05/Main_091503.log");
    QTest::newRow("debug file of 10485760 bytes: next record opens NAME_hhmmss_Debug.log")
        << QByteArray(kDebugApart) << 1 << kFileLimit
        << QStringLiteral("2024-03-05/Main_091502_Debug_frist.log")
        << QStringLiteral("2024-03-05/Main_091503_Debug.log");
}

// The first record opens a frist file that an earlier run left nearly full,
// so the second record finds it at exactly the size under test.
void TestServerChannels::sizeLimit()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, type);
    QFETCH(qint64, sizeAtSecondRecord);
    QFETCH(QString, firstFile);
    QFETCH(QString, nextFile);
    ServerLog s(QStringLiteral("2024-03-05 09:15:02.000"), ini);
    // The type 1 row keeps debug records apart, so its lines carry the debug mark in the debug
    // file. The other rows write type 0, which has no mark.
    const char* prefix = type == 1 ? kDebugMark : kUnmarked;
    const QByteArray first = Line("2024-03-05 09:15:02:000", prefix, "a");
    const QByteArray second = Line("2024-03-05 09:15:03:000", prefix, "b");
    // Room is left for exactly the first line. If that line had 30 bytes, a target of 10485760
    // would give 10485730 here, and writing "a" would bring the file to 10485760.
    const qint64 leftBefore = sizeAtSecondRecord - first.size();

    QVERIFY(s.Presize(firstFile, leftBefore));
    QCOMPARE(s.RegisterServer(), 1);
    QCOMPARE(s.Write(type, "a"), 1);
    // A full second later, so that a newly opened file gets a name different from the first one.
    s.clock.Set(QStringLiteral("2024-03-05 09:15:03.000"));
    QCOMPARE(s.Write(type, "b"), 1);

    const QByteArray earlier(int(leftBefore), '\0');
    if (nextFile.isEmpty()) {
        QCOMPARE(TreeOf(s.root(), QDir::Files), QStringList{firstFile});
        QCOMPARE(ReadFile(s.logFile(firstFile)), earlier + first + second);
    } else {
        QStringList both{firstFile, nextFile};
        both.sort();
        QCOMPARE(TreeOf(s.root(), QDir::Files), both);
        QCOMPARE(ReadFile(s.logFile(firstFile)), earlier + first);
        QCOMPARE(ReadFile(s.logFile(nextFile)), second);
    }
}

void TestServerChannels::changeOfDate_data()
{
    QTest::addColumn<qint64>("sizeAtSecondRecord"); // 0: no earlier content

    // The column is qint64 and Qt Test checks the type of each value, so a plain 0, an int, would
    // not do.
    QTest::newRow("first record after midnight: NAME_hhmmss.log in the new date directory") << 0LL;
    QTest::newRow("size limit and change of date on one record: new date directory") << kFileLimit;
}

void TestServerChannels::changeOfDate()
{
    QFETCH(qint64, sizeAtSecondRecord);
    // The two records are 750 ms apart with midnight between them, so the date changes without the
    // file being old or large.
    ServerLog s(QStringLiteral("2024-03-05 23:59:59.500"));
    const QString oldFile = QStringLiteral("2024-03-05/Main_235959_frist.log");
    const QString newFile = QStringLiteral("2024-03-06/Main_000000.log");
    const QByteArray before = Line("2024-03-05 23:59:59:500", kUnmarked, "before");
    const QByteArray after = Line("2024-03-06 00:00:00:250", kUnmarked, "after");
    // Without the test for 0 the subtraction would give a negative size. With 0 no file is
    // prepared and the first record creates it.
    const qint64 leftBefore = sizeAtSecondRecord ? sizeAtSecondRecord - before.size() : 0;
    if (leftBefore)
        QVERIFY(s.Presize(oldFile, leftBefore));

    QCOMPARE(s.RegisterServer(), 1);
    QCOMPARE(s.Write(0, "before"), 1);
    s.clock.Set(QStringLiteral("2024-03-06 00:00:00.250"));
    QCOMPARE(s.Write(0, "after"), 1);
    // Even when the size and the date both ask for a new file, just one is added: there is no
    // Main_000000.log in the old date directory.
    QCOMPARE(TreeOf(s.root(), QDir::Files), QStringList({oldFile, newFile}));
    QCOMPARE(ReadFile(s.logFile(oldFile)), QByteArray(int(leftBefore), '\0') + before);
    QCOMPARE(ReadFile(s.logFile(newFile)), after);
}

// A rollover whose time-named file is already full (a rollover in the same
// second made it, here another run) goes on in the same name with a
// counter, instead of appending to the full file for the rest of the second.
void TestServerChannels::rolloverSkipsAFullFileOfTheSameSecond()
{
    ServerLog s(QStringLiteral("2024-03-05 09:15:01.000"));
    const QString frist = QStringLiteral("2024-03-05/Main_091501_frist.log");
    const QString full = QStringLiteral("2024-03-05/Main_091502.log");
    const QString next = QStringLiteral("2024-03-05/Main_091502_001.log");

    // The frist file is already at the limit, yet the first record is still appended to it. Only
    // the next record, on a channel that is open, leads to a rollover.
    QVERIFY(s.Presize(frist, kFileLimit));
    QVERIFY(s.Presize(full, kFileLimit));
    QCOMPARE(s.RegisterServer(), 1);
    QCOMPARE(s.Write(0, "a"), 1);
    s.clock.Set(QStringLiteral("2024-03-05 09:15:02.125"));
    QCOMPARE(s.Write(0, "b"), 1);
    // A new second alone does not change the file: "c" joins "b" in the _001 file, which is far
    // below the limit.
    s.clock.Set(QStringLiteral("2024-03-05 09:15:03.000"));
    QCOMPARE(s.Write(0, "c"), 1);
    // The order is that of the characters: '.' sorts before '_', so Main_091502.log precedes
    // Main_091502_001.log.
    QCOMPARE(TreeOf(s.root(), QDir::Files), QStringList({frist, full, next}));
    const QByteArray zeros(int(kFileLimit), '\0');
    QCOMPARE(ReadFile(s.logFile(frist)), zeros + Line("2024-03-05 09:15:01:000", kUnmarked, "a"));
    QCOMPARE(ReadFile(s.logFile(full)), zeros);
    QCOMPARE(ReadFile(s.logFile(next)), Line("2024-03-05 09:15:02:125", kUnmarked, "b")
                                            + Line("2024-03-05 09:15:03:000", kUnmarked, "c"));
}

void TestServerChannels::vanishedFileGivesNewFristFile_data()
{
    QTest::addColumn<QString>("relative"); // a file, or the date directory

    QTest::newRow("file deleted") << QStringLiteral("2024-03-05/Main_091502_frist.log");
    QTest::newRow("date directory removed") << QStringLiteral("2024-03-05");
}

// The record at exactly 120 s after the open still goes to the removed
// file; the first one after that opens a frist file named after its own
// time, re-creating the date directory.
void TestServerChannels::vanishedFileGivesNewFristFile()
{
    QFETCH(QString, relative);
    ServerLog s(QStringLiteral("2024-03-05 09:15:02.007"));

    QCOMPARE(s.RegisterServer(), 1);
    QCOMPARE(s.Write(0, "opened"), 1);
    const QString removed = s.logFile(relative);
    // The row decides which way to remove: a directory goes with its content, a file alone. Either
    // must succeed, or the later checks would prove nothing.
    QVERIFY(QFileInfo(removed).isDir() ? QDir(removed).removeRecursively() : QFile::remove(removed));
    s.clock.Set(QStringLiteral("2024-03-05 09:17:02.007"));
    // The write still reports 1, so its return value does not tell that the file has gone from the
    // directory.
    QCOMPARE(s.Write(0, "at 120 s"), 1);
    s.clock.Set(QStringLiteral("2024-03-05 09:17:02.008"));
    QCOMPARE(s.Write(0, "after 120 s"), 1);
    // Both late records fall in second 091702, so the name alone could not tell which of them
    // opened the file. The content does: it holds only the one stamped 008.
    QCOMPARE(TreeOf(s.root(), QDir::Files), QStringList{"2024-03-05/Main_091702_frist.log"});
    QCOMPARE(ReadFile(s.logFile("2024-03-05/Main_091702_frist.log")),
             Line("2024-03-05 09:17:02:008", kUnmarked, "after 120 s"));
}

// Supplies a main with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestServerChannels)
#include "tst_serverchannels.moc"

// The type routing of a local-mode log, the banner and the names it makes,
// on a registry of the test's own under the scoped fake clock; the first
// file of each way a host loads the library in a child host. When files
// are archived, replaced or opened afresh is tested with the channels
// (tst_channels).
#include "inprocesslog.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The day the fake clock starts on, and so the directory name of the daily files expected below.
const QString kDay = QStringLiteral("2024-03-05");
// Debug records on, each in the debug channel's own daily file.
const QByteArray kDebugOwnFile = "[system]\nDebug=1\nMergeDebugLog=0\n";

// Every entry below dir, relative to it, hidden ones included.
QSet<QString> Tree(const QString& dir)
{
    // A set makes the comparison independent of the order of the listing. Directories count as
    // entries too, so the tests have to expect the day's directory beside its files.
    QSet<QString> entries;
    for (const QString& entry : TreeOf(dir))
        entries << entry;
    return entries;
}


} // namespace

class TestLocalChannels : public QObject {
    Q_OBJECT

private slots:
    void firstRecordOpensDailyFileWithBanner_data();
    void firstRecordOpensDailyFileWithBanner();
    void dailyFileOfEarlierRunGetsBanner();
    void recordTypesReachTheirChannels_data();
    void recordTypesReachTheirChannels();
    void debugRecordsFollowTheSwitches_data();
    void debugRecordsFollowTheSwitches();
    void nameThatCannotMakeItsFilesGetsNone_data();
    void nameThatCannotMakeItsFilesGetsNone();
    void namesAreUsedVerbatim_data();
    void namesAreUsedVerbatim();
};

void TestLocalChannels::firstRecordOpensDailyFileWithBanner_data()
{
    // The rows fill the load column as an int; the test casts it back to Load.
    AddLoadRows();
}

void TestLocalChannels::firstRecordOpensDailyFileWithBanner()
{
    QFETCH(int, load);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    // A BeforeApp host gets its base directory named through initpath, so the script has to make
    // that directory first. The other ways register with init alone and name no directory. The
    // results expected are the same for both scripts.
    const bool before = Load(load) == Load::BeforeApp;
    const QString base = BaseDirFor(host, Load(load));
    QStringList script;
    if (before)
        script << Cmd({"mkdir", base}) << Cmd({"initpath", "Main", "0", base});
    else
        script << Cmd({"init", "Main"});
    script << Cmd({"write", "Main", "0", "hello"});
    const HostResult r = host.run(Load(load), script);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, AllDone(2));

    const QString file = base + QStringLiteral("/Log/2024-03-05/Main.log");
    // The banner has two blanks after its stamp, an unmarked record three. The exact comparison
    // also shows that the banner is written once and comes before the record.
    const QByteArray expected = "2024-03-05 09:05:03:007  " + QByteArray(88, '=') + "\r\n"
                                "2024-03-05 09:05:03:007   hello\r\n";
    QCOMPARE(ReadFile(file), expected);
    // 23 bytes of stamp, 2 blanks, 88 equals signs and the CR LF make 115, so the line ending is
    // part of the count.
    QCOMPARE(CrLfLines(ReadFile(file)).value(0).size(), 115);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    // The full mode is expected, whatever the umask: under the common 022 a plain create would
    // leave 0644 here and 0755 for the directory.
    QCOMPARE(int(st.st_mode & 0777), 0666);
    QCOMPARE(::stat(QFile::encodeName(base + "/Log/2024-03-05").constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0777);
    // One message each: the label, then the path, no quotes, no blank.
    QCOMPARE(WithLabel(r, QStringLiteral("日志路径")), QStringList{QStringLiteral("日志路径：") + file});
}

void TestLocalChannels::dailyFileOfEarlierRunGetsBanner()
{
    InProcessLog log;
    QCOMPARE(log.Register(), 1);
    QCOMPARE(log.Write(0, "first run"), 1);
    // The later time gives the second run a stamp of its own, while the day stays the same, so
    // both runs share one daily file. The clock is set with a dot before the milliseconds; the log
    // writes a colon there.
    log.clock.Set(QStringLiteral("2024-03-05 10:00:00.000"));
    log.Restart();
    QCOMPARE(log.Register(), 1);
    QCOMPARE(log.Write(0, "second run"), 1);

    const QByteArray s1 = "2024-03-05 09:05:03:007";
    const QByteArray s2 = "2024-03-05 10:00:00:000";
    // The second run appends: the first run's banner and record stay, and a new banner separates
    // the runs although the file is not empty.
    QCOMPARE(ReadFile(log.root() + "2024-03-05/Main.log"),
             Banner(s1) + Line(s1, kUnmarked, "first run") + Banner(s2)
                 + Line(s2, kUnmarked, "second run"));
}

void TestLocalChannels::recordTypesReachTheirChannels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("toError");
    QTest::addColumn<bool>("toOperator");
    // Type 1 is left out because its route depends on the settings; debugRecordsFollowTheSwitches
    // covers it.
    QTest::newRow("0 unmarked, main only") << 0 << kUnmarked << false << false;
    QTest::newRow("3 unmarked, main only") << 3 << kUnmarked << false << false;
    QTest::newRow("5 key press, main only") << 5 << kKeyMark << false << false;
    QTest::newRow("6 common, main only") << 6 << kCommonMark << false << false;
    // -1 and 7 sit just outside the types 0 to 6. Such a record is still accepted, and is written
    // as an unmarked one.
    QTest::newRow("-1 outside the enumeration, main only") << -1 << kUnmarked << false << false;
    QTest::newRow("7 outside the enumeration, main only") << 7 << kUnmarked << false << false;
    QTest::newRow("2 error, also the error file") << 2 << kErrorMark << true << false;
    QTest::newRow("4 operation, also the operator file") << 4 << kOperatorMark << false << true;
}

void TestLocalChannels::recordTypesReachTheirChannels()
{
    QFETCH(int, type);
    QFETCH(QByteArray, prefix);
    QFETCH(bool, toError);
    QFETCH(bool, toOperator);
    InProcessLog log;
    const QByteArray text = "磁盘 full";
    QCOMPARE(log.Register(), 1);
    QCOMPARE(log.Write(type, text), 1);

    const QByteArray s = "2024-03-05 09:05:03:007";
    QCOMPARE(ReadFile(log.root() + "2024-03-05/Main.log"), Banner(s) + Line(s, prefix, text));
    // The root files get the caller's text with their own prefix once.
    const QByteArray rootLine = Line(s, prefix, text);
    // The root files start with the record itself, without a banner. A missing file is expected to
    // read as empty, so the existence check is what tells a file that was never made from one made
    // empty.
    QCOMPARE(ReadFile(log.root() + "Main_Error.log"), toError ? rootLine : QByteArray());
    QCOMPARE(QFileInfo::exists(log.root() + "Main_Error.log"), toError);
    QCOMPARE(ReadFile(log.root() + "Main_Operator.log"), toOperator ? rootLine : QByteArray());
    QCOMPARE(QFileInfo::exists(log.root() + "Main_Operator.log"), toOperator);
}

void TestLocalChannels::debugRecordsFollowTheSwitches_data()
{
    const QByteArray s = "2024-03-05 09:05:03:007";
    // The same bytes are expected in whichever file the switches choose; only the place differs.
    const QByteArray written = Banner(s) + Line(s, kDebugMark, "dbg");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QSet<QString>>("tree");
    QTest::addColumn<QByteArray>("mainFile");
    QTest::addColumn<QByteArray>("debugFile");
    QTest::newRow("no Debug.ini: dropped, nothing made")
        << QByteArray() << QSet<QString>() << QByteArray() << QByteArray();
    QTest::newRow("Debug=0, not merged: dropped, nothing made")
        << QByteArray("[system]\nDebug=0\nMergeDebugLog=0\n") << QSet<QString>() << QByteArray()
        << QByteArray();
    // With no MergeDebugLog key the records are merged, so a debug file of its own has to be asked
    // for with MergeDebugLog=0.
    QTest::newRow("Debug=1: merged into the main file")
        << QByteArray("[system]\nDebug=1\n")
        << QSet<QString>({"2024-03-05", "2024-03-05/Main.log"}) << written << QByteArray();
    QTest::newRow("Debug=1, MergeDebugLog=0: daily debug file with banner")
        << kDebugOwnFile << QSet<QString>({"2024-03-05", "2024-03-05/Main_Debug.log"})
        << QByteArray() << written;
}

void TestLocalChannels::debugRecordsFollowTheSwitches()
{
    QFETCH(QByteArray, ini);
    QFETCH(QSet<QString>, tree);
    QFETCH(QByteArray, mainFile);
    QFETCH(QByteArray, debugFile);
    InProcessLog log(ini);
    QCOMPARE(log.Register(), 1);
    // Write returns 1 for a dropped record as well, so only the tree shows whether it was kept. An
    // empty tree means that not even the day's directory was made.
    QCOMPARE(log.Write(1, "dbg"), 1);
    QCOMPARE(Tree(log.root()), tree);
    QCOMPARE(ReadFile(log.root() + "2024-03-05/Main.log"), mainFile);
    QCOMPARE(ReadFile(log.root() + "2024-03-05/Main_Debug.log"), debugFile);
}

void TestLocalChannels::nameThatCannotMakeItsFilesGetsNone_data()
{
    QTest::addColumn<QString>("name");
    // Names with a slash are tst_badinput's. This one's daily file would
    // fit, but not every archive or server-mode name.
    QTest::newRow("229 bytes, one too long") << QString(229, QLatin1Char('n'));
    // The limit counts bytes, not characters: each é takes two in UTF-8, so 115 of them make 230,
    // although a count of characters would let the name pass.
    QTest::newRow("115 characters, 230 bytes of UTF-8") << QString(115, QChar(0xe9));
}

void TestLocalChannels::nameThatCannotMakeItsFilesGetsNone()
{
    QFETCH(QString, name);
    InProcessLog log(kDebugOwnFile);
    QCOMPARE(log.Register(name), 1);
    // Registering and writing still return 1; the failure shows only in the messages. Their order
    // follows this list of types.
    for (int type : {0, 2, 4, 1})
        QCOMPARE(log.Write(type, "text", name), 1);

    const QString label = QStringLiteral("文件打开失败：");
    const QString day = log.root() + kDay + QLatin1Char('/');
    const QString mainFile = label + day + name + ".log";
    // One message for each file a record should have reached, repeats included: type 0 gives main,
    // 2 main and error, 4 main and operator, and 1 only debug, six in all.
    QCOMPARE(log.WithLabel(QStringLiteral("文件打开失败")),
             QStringList({mainFile, mainFile, label + log.root() + name + "_Error.log", mainFile,
                          label + log.root() + name + "_Operator.log",
                          label + day + name + "_Debug.log"}));
    // Nothing in the base directory beyond the settings and the log root.
    QSet<QString> made = Tree(log.base.path());
    // The day's directory may exist or not, since removing an absent entry changes nothing. Any
    // file inside it would still fail the comparison.
    made.remove(QStringLiteral("Log/") + kDay);
    QCOMPARE(made, QSet<QString>({"Debug.ini", "Log"}));
}

void TestLocalChannels::namesAreUsedVerbatim_data()
{
    QTest::addColumn<QString>("name");
    // A name put into a QString::arg pattern too early would have its %1 replaced by a later
    // argument.
    QTest::newRow("a %1 stays in the name") << QStringLiteral("a%1");
    // Its daily file is called just ".log", a hidden file, which Tree has to list for the
    // comparison to hold.
    QTest::newRow("the empty name") << QString("");
    // One byte less than the shortest name refused in nameThatCannotMakeItsFilesGetsNone, so the
    // two tests together pin the limit.
    QTest::newRow("228 bytes, the longest") << QString(228, QLatin1Char('n'));
}

void TestLocalChannels::namesAreUsedVerbatim()
{
    QFETCH(QString, name);
    InProcessLog log(kDebugOwnFile);
    QCOMPARE(log.Register(name), 1);
    for (int type : {0, 1, 2})
        QCOMPARE(log.Write(type, "text", name), 1);

    const QByteArray s = "2024-03-05 09:05:03:007";
    const QString day = kDay + QLatin1Char('/');
    // The whole tree is compared, so a file under an altered name fails the test as an extra
    // entry. No operator file is expected because type 4 is not written.
    QCOMPARE(Tree(log.root()), QSet<QString>({kDay, day + name + ".log", day + name + "_Debug.log",
                                              name + "_Error.log"}));
    // The error record follows the unmarked one here and is repeated in the error file; the debug
    // record written between them appears only in its own file.
    QCOMPARE(ReadFile(log.root() + day + name + ".log"),
             Banner(s) + Line(s, kUnmarked, "text") + Line(s, kErrorMark, "text"));
    QCOMPARE(ReadFile(log.root() + day + name + "_Debug.log"),
             Banner(s) + Line(s, kDebugMark, "text"));
    QCOMPARE(ReadFile(log.root() + name + "_Error.log"), Line(s, kErrorMark, "text"));
}

QTEST_GUILESS_MAIN(TestLocalChannels)
#include "tst_localchannels.moc"

// Local-mode main and debug channels and the type routing, driven through
// a real host under a frozen clock.
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDay = QStringLiteral("2024-03-05");
const QString kNextDay = QStringLiteral("2024-03-06");
// Debug records on, each in the debug channel's own daily file.
const QByteArray kDebugOwnFile = "[system]\nDebug=1\nMergeDebugLog=0\n";

// Every entry below dir, relative to it, hidden ones included.
QSet<QString> Tree(const QString& dir)
{
    QSet<QString> entries;
    for (const QString& entry : TreeOf(dir))
        entries << entry;
    return entries;
}

// One of the two dated channels of a log named Main.
struct Channel {
    int type = 0;      // record type written to reach it
    QByteArray prefix; // prefix of its lines
    QString file;      // "%1" = date
    QString archive;   // "%1" = date, "%2" = hhmmss
    QByteArray ini;    // Debug.ini it needs, or null
};

Channel MainChannel()
{
    return {0, kUnmarked, QStringLiteral("%1/Main.log"), QStringLiteral("%1/Main_%2.log"),
            QByteArray()};
}

Channel DebugChannel()
{
    return {1, kDebugMark, QStringLiteral("%1/Main_Debug.log"),
            QStringLiteral("%1/Main_%2_Debug.log"), kDebugOwnFile};
}

QList<QPair<QByteArray, Channel>> Channels()
{
    return {{"main", MainChannel()}, {"debug", DebugChannel()}};
}

// A host that logs as Main below its own folder (log root app/Log/).

} // namespace

Q_DECLARE_METATYPE(Channel)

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
    void fullFileIsArchived_data();
    void fullFileIsArchived();
    void takenArchiveNameKeepsFullFile_data();
    void takenArchiveNameKeepsFullFile();
    void changeOfDateSwitchesDailyFile_data();
    void changeOfDateSwitchesDailyFile();
    void fullFileAtChangeOfDate_data();
    void fullFileAtChangeOfDate();
    void fullFileGoneFromItsPathStartsAfresh_data();
    void fullFileGoneFromItsPathStartsAfresh();
    void vanishedFileIsRecreatedAfterCheck_data();
    void vanishedFileIsRecreatedAfterCheck();
    void missingLogRootFailsEachRecord_data();
    void missingLogRootFailsEachRecord();
    void namesAreUsedVerbatim_data();
    void namesAreUsedVerbatim();
};

void TestLocalChannels::firstRecordOpensDailyFileWithBanner_data()
{
    AddLoadRows();
}

void TestLocalChannels::firstRecordOpensDailyFileWithBanner()
{
    QFETCH(int, load);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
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
    const QByteArray expected = "2024-03-05 09:05:03:007  " + QByteArray(88, '=') + "\r\n"
                                "2024-03-05 09:05:03:007   hello\r\n";
    QCOMPARE(ReadFile(file), expected);
    QCOMPARE(CrLfLines(ReadFile(file)).value(0).size(), 115);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0666);
    QCOMPARE(::stat(QFile::encodeName(base + "/Log/2024-03-05").constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0777);
    // One message each: the label, then the path, no quotes, no blank.
    QCOMPARE(WithLabel(r, QStringLiteral("日志路径")), QStringList{QStringLiteral("日志路径：") + file});
}

void TestLocalChannels::dailyFileOfEarlierRunGetsBanner()
{
    MainLog log;
    QCOMPARE(log.Run({Write(0, "first run")}).results, AllDone(2));
    log.host.setClock(QStringLiteral("2024-03-05 10:00:00.000"));
    QCOMPARE(log.Run({Write(0, "second run")}).results, AllDone(2));

    const QByteArray s1 = "2024-03-05 09:05:03:007";
    const QByteArray s2 = "2024-03-05 10:00:00:000";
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
    QTest::newRow("0 unmarked, main only") << 0 << kUnmarked << false << false;
    QTest::newRow("3 unmarked, main only") << 3 << kUnmarked << false << false;
    QTest::newRow("5 key press, main only") << 5 << kKeyMark << false << false;
    QTest::newRow("6 common, main only") << 6 << kCommonMark << false << false;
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
    MainLog log;
    const QByteArray text = "磁盘 full";
    QCOMPARE(log.Run({Write(type, text)}).results, AllDone(2));

    const QByteArray s = "2024-03-05 09:05:03:007";
    QCOMPARE(ReadFile(log.root() + "2024-03-05/Main.log"), Banner(s) + Line(s, prefix, text));
    // The root files get the caller's text with their own prefix once.
    const QByteArray rootLine = Line(s, prefix, text);
    QCOMPARE(ReadFile(log.root() + "Main_Error.log"), toError ? rootLine : QByteArray());
    QCOMPARE(QFileInfo::exists(log.root() + "Main_Error.log"), toError);
    QCOMPARE(ReadFile(log.root() + "Main_Operator.log"), toOperator ? rootLine : QByteArray());
    QCOMPARE(QFileInfo::exists(log.root() + "Main_Operator.log"), toOperator);
}

void TestLocalChannels::debugRecordsFollowTheSwitches_data()
{
    const QByteArray s = "2024-03-05 09:05:03:007";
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
    MainLog log(ini);
    QCOMPARE(log.Run({Write(1, "dbg")}).results, AllDone(2));
    QCOMPARE(Tree(log.root()), tree);
    QCOMPARE(ReadFile(log.root() + "2024-03-05/Main.log"), mainFile);
    QCOMPARE(ReadFile(log.root() + "2024-03-05/Main_Debug.log"), debugFile);
}

void TestLocalChannels::fullFileIsArchived_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<qint64>("sizeAfterFirst");
    QTest::addColumn<int>("archivingRecord");
    for (const auto& c : Channels()) {
        QTest::addRow("%s file of 10485759 bytes takes the next record", c.first.constData())
            << c.second << kFileLimit - 1 << 3;
        QTest::addRow("%s file of 10485760 bytes is archived first", c.first.constData())
            << c.second << kFileLimit << 2;
    }
}

// Records 1, 2 and 3 come at 09:05:03, :04 and :05; the first one brings
// the daily file to sizeAfterFirst bytes.
void TestLocalChannels::fullFileIsArchived()
{
    QFETCH(Channel, channel);
    QFETCH(qint64, sizeAfterFirst);
    QFETCH(int, archivingRecord);
    MainLog log(channel.ini);
    const QStringList clocks = {"2024-03-05 09:05:03.007", "2024-03-05 09:05:04.250",
                                "2024-03-05 09:05:05.500"};
    QList<QByteArray> lines;
    for (int i = 0; i < 3; ++i)
        lines << Line(StampAt(clocks[i]), channel.prefix, "record " + QByteArray::number(i + 1));
    const QByteArray head = Banner(StampAt(clocks[0])) + lines[0];
    const qint64 earlier = sizeAfterFirst - head.size();
    const QString file = log.root() + channel.file.arg(kDay);
    QVERIFY(PutFile(file, QByteArray(), earlier));

    QStringList script;
    for (int i = 0; i < 3; ++i)
        script << Clock(clocks[i]) << Write(channel.type, "record " + QString::number(i + 1));
    QCOMPARE(log.Run(script).results, AllDone(4));

    QByteArray archived = QByteArray(int(earlier), '\0') + head;
    QByteArray daily;
    for (int i = 1; i < 3; ++i)
        (i + 1 < archivingRecord ? archived : daily) += lines[i];
    const QString time = clocks[archivingRecord - 1].mid(11, 8).remove(QLatin1Char(':'));
    const QString archive = log.root() + channel.archive.arg(kDay, time);
    QCOMPARE(ReadFile(archive), archived);
    QCOMPARE(ReadFile(file), daily);
    QCOMPARE(Tree(log.root() + kDay),
             QSet<QString>({QFileInfo(file).fileName(), QFileInfo(archive).fileName()}));
}

void TestLocalChannels::takenArchiveNameKeepsFullFile_data()
{
    QTest::addColumn<Channel>("channel");
    for (const auto& c : Channels())
        QTest::newRow(c.first.constData()) << c.second;
}

void TestLocalChannels::takenArchiveNameKeepsFullFile()
{
    QFETCH(Channel, channel);
    MainLog log(channel.ini);
    const QByteArray s1 = "2024-03-05 09:05:03:007";
    const QByteArray s2 = "2024-03-05 09:05:04:250";
    const QByteArray s3 = "2024-03-05 09:05:05:500";
    const QByteArray head = Banner(s1) + Line(s1, channel.prefix, "one");
    const qint64 earlier = kFileLimit - head.size();
    const QString file = log.root() + channel.file.arg(kDay);
    const QString taken = log.root() + channel.archive.arg(kDay, "090504");
    QVERIFY(PutFile(file, QByteArray(), earlier));
    QVERIFY(PutFile(taken, "an archive of an earlier day\r\n"));

    const HostResult r = log.Run({Write(channel.type, "one"), Clock("2024-03-05 09:05:04.250"),
                                  Write(channel.type, "two"), Clock("2024-03-05 09:05:05.500"),
                                  Write(channel.type, "three")});
    QCOMPARE(r.results, AllDone(4));

    QCOMPARE(WithLabel(r, QStringLiteral("文件归档失败")),
             QStringList{QStringLiteral("文件归档失败：") + taken});
    QCOMPARE(ReadFile(taken), QByteArray("an archive of an earlier day\r\n"));
    // The record that found the name taken stayed in the full file, and
    // the next second's record archived it.
    QCOMPARE(ReadFile(log.root() + channel.archive.arg(kDay, "090505")),
             QByteArray(int(earlier), '\0') + head + Line(s2, channel.prefix, "two"));
    QCOMPARE(ReadFile(file), Line(s3, channel.prefix, "three"));
}

void TestLocalChannels::changeOfDateSwitchesDailyFile_data()
{
    takenArchiveNameKeepsFullFile_data();
}

void TestLocalChannels::changeOfDateSwitchesDailyFile()
{
    QFETCH(Channel, channel);
    MainLog log(channel.ini);
    log.host.setClock(QStringLiteral("2024-03-05 23:59:59.999"));
    const HostResult r = log.Run({Write(channel.type, "before midnight"),
                                  Clock("2024-03-06 00:00:00.000"), Write(channel.type, "after"),
                                  Clock("2024-03-05 12:00:00.000"),
                                  Write(channel.type, "clock set back")});
    QCOMPARE(r.results, AllDone(4));

    const QByteArray s1 = "2024-03-05 23:59:59:999";
    const QByteArray s2 = "2024-03-06 00:00:00:000";
    const QByteArray s3 = "2024-03-05 12:00:00:000";
    QCOMPARE(ReadFile(log.root() + channel.file.arg(kDay)),
             Banner(s1) + Line(s1, channel.prefix, "before midnight")
                 + Line(s3, channel.prefix, "clock set back"));
    QCOMPARE(ReadFile(log.root() + channel.file.arg(kNextDay)), Line(s2, channel.prefix, "after"));
}

void TestLocalChannels::fullFileAtChangeOfDate_data()
{
    takenArchiveNameKeepsFullFile_data();
}

// The record that finds the file full is also the first of a new day: the
// full file is archived in its own day, the record opens the new day.
void TestLocalChannels::fullFileAtChangeOfDate()
{
    QFETCH(Channel, channel);
    MainLog log(channel.ini);
    log.host.setClock(QStringLiteral("2024-03-05 23:59:59.999"));
    const QByteArray s1 = "2024-03-05 23:59:59:999";
    const QByteArray s2 = "2024-03-06 00:00:00:000";
    const QByteArray head = Banner(s1) + Line(s1, channel.prefix, "old day");
    const qint64 earlier = kFileLimit - head.size();
    QVERIFY(PutFile(log.root() + channel.file.arg(kDay), QByteArray(), earlier));

    const HostResult r = log.Run({Write(channel.type, "old day"),
                                  Clock("2024-03-06 00:00:00.000"), Write(channel.type, "new day")});
    QCOMPARE(r.results, AllDone(3));

    const QString archive = channel.archive.arg(kDay, "000000");
    const QString newFile = channel.file.arg(kNextDay);
    QCOMPARE(ReadFile(log.root() + archive), QByteArray(int(earlier), '\0') + head);
    QCOMPARE(ReadFile(log.root() + newFile), Line(s2, channel.prefix, "new day"));
    QCOMPARE(Tree(log.root()), QSet<QString>({kDay, kNextDay, archive, newFile}));
}

void TestLocalChannels::fullFileGoneFromItsPathStartsAfresh_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<bool>("removeDateDir");
    for (const auto& c : Channels()) {
        QTest::addRow("%s: file deleted", c.first.constData()) << c.second << false;
        QTest::addRow("%s: date directory deleted", c.first.constData()) << c.second << true;
    }
}

// The file is full and then vanishes before the next record, well inside
// 120 s: that record finds nothing to archive and starts an empty file at
// the same path, without a banner, instead of going into the deleted file.
void TestLocalChannels::fullFileGoneFromItsPathStartsAfresh()
{
    QFETCH(Channel, channel);
    QFETCH(bool, removeDateDir);
    MainLog log(channel.ini);
    const QString file = log.root() + channel.file.arg(kDay);
    QVERIFY(PutFile(file, QByteArray(), kFileLimit));

    const HostResult r = log.Run(
        {Write(channel.type, "one"),
         removeDateDir ? Cmd({"rmtree", log.root() + kDay}) : Cmd({"rm", file}),
         Clock("2024-03-05 09:05:04.250"), Write(channel.type, "two"),
         Clock("2024-03-05 09:05:05.500"), Write(channel.type, "three")});
    QCOMPARE(r.results, AllDone(4));

    QCOMPARE(WithLabel(r, QStringLiteral("文件归档失败")), QStringList());
    QCOMPARE(ReadFile(file), Line("2024-03-05 09:05:04:250", channel.prefix, "two")
                                 + Line("2024-03-05 09:05:05:500", channel.prefix, "three"));
    QCOMPARE(Tree(log.root() + kDay), QSet<QString>({QFileInfo(file).fileName()}));
}

void TestLocalChannels::vanishedFileIsRecreatedAfterCheck_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<bool>("removeDateDir");
    QTest::addColumn<QString>("openAt");
    QTest::addColumn<QString>("checkAt");
    const QString atStart = QStringLiteral("2024-03-05 09:05:03.007");
    QTest::newRow("main file deleted") << MainChannel() << false << atStart << QString();
    QTest::newRow("main date directory deleted") << MainChannel() << true << atStart << QString();
    QTest::newRow("main file deleted after a check at +121 s")
        << MainChannel() << false << atStart << QStringLiteral("2024-03-05 09:07:04.007");
    QTest::newRow("main file opened 60 s after registration")
        << MainChannel() << false << QStringLiteral("2024-03-05 09:06:03.007") << QString();
    QTest::newRow("debug file deleted") << DebugChannel() << false << atStart << QString();
    QTest::newRow("debug date directory deleted") << DebugChannel() << true << atStart << QString();
}

// The host registers at 09:05:03.007 and the file opens at openAt; a
// record at checkAt finds it present. The file then vanishes: the record
// at exactly 120 s after the last open or check still goes through the
// old handle (a hard link keeps what it wrote), the record 1 ms later
// finds the file gone and starts a new one with a banner.
void TestLocalChannels::vanishedFileIsRecreatedAfterCheck()
{
    QFETCH(Channel, channel);
    QFETCH(bool, removeDateDir);
    QFETCH(QString, openAt);
    QFETCH(QString, checkAt);
    MainLog log(channel.ini);
    const QString file = log.root() + channel.file.arg(kDay);
    const QString kept = log.host.root() + QStringLiteral("/kept.log");
    QVERIFY(PutFile(file, QByteArray()));
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()), 0);

    QStringList script = {Clock(openAt), Write(channel.type, "opens")};
    QByteArray old = Banner(StampAt(openAt)) + Line(StampAt(openAt), channel.prefix, "opens");
    QString lastCheck = openAt;
    if (!checkAt.isEmpty()) {
        script << Clock(checkAt) << Write(channel.type, "checks");
        old += Line(StampAt(checkAt), channel.prefix, "checks");
        lastCheck = checkAt;
    }
    script << (removeDateDir ? Cmd({"rmtree", log.root() + kDay}) : Cmd({"rm", file}));
    const QString atLimit = Later(lastCheck, 120000);
    const QString past = Later(lastCheck, 120001);
    script << Clock(atLimit) << Write(channel.type, "into the deleted file") << Clock(past)
           << Write(channel.type, "into a new file");
    QCOMPARE(log.Run(script).results, AllDone(checkAt.isEmpty() ? 4 : 5));

    old += Line(StampAt(atLimit), channel.prefix, "into the deleted file");
    QCOMPARE(ReadFile(kept), old);
    QCOMPARE(ReadFile(file),
             Banner(StampAt(past)) + Line(StampAt(past), channel.prefix, "into a new file"));
    if (removeDateDir) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(log.root() + kDay).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0777);
    }
}

void TestLocalChannels::missingLogRootFailsEachRecord_data()
{
    takenArchiveNameKeepsFullFile_data();
}

void TestLocalChannels::missingLogRootFailsEachRecord()
{
    QFETCH(Channel, channel);
    MainLog log(channel.ini);
    const QString file = log.root() + channel.file.arg(kDay);
    const HostResult r = log.Run({Cmd({"rmtree", log.root()}), Write(channel.type, "lost 1"),
                                  Write(channel.type, "lost 2"), Cmd({"mkdir", log.root()}),
                                  Clock("2024-03-05 09:05:04.000"), Write(channel.type, "kept")});
    QCOMPARE(r.results, AllDone(4));

    const QString failed = QStringLiteral("文件打开失败：") + file;
    QCOMPARE(WithLabel(r, QStringLiteral("文件打开失败")), QStringList({failed, failed}));
    const QByteArray s = "2024-03-05 09:05:04:000";
    QCOMPARE(ReadFile(file), Banner(s) + Line(s, channel.prefix, "kept"));
}

void TestLocalChannels::namesAreUsedVerbatim_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a %1 stays in the name") << QStringLiteral("a%1");
    QTest::newRow("the empty name") << QString("");
}

void TestLocalChannels::namesAreUsedVerbatim()
{
    QFETCH(QString, name);
    MainLog log(kDebugOwnFile);
    QStringList script = {Cmd({"init", name})};
    for (int type : {0, 1, 2})
        script << Cmd({"write", name, QString::number(type), "text"});
    QCOMPARE(log.host.run(Load::AfterApp, script).results,
             AllDone(4));

    const QByteArray s = "2024-03-05 09:05:03:007";
    const QString day = kDay + QLatin1Char('/');
    QCOMPARE(Tree(log.root()), QSet<QString>({kDay, day + name + ".log", day + name + "_Debug.log",
                                              name + "_Error.log"}));
    QCOMPARE(ReadFile(log.root() + day + name + ".log"),
             Banner(s) + Line(s, kUnmarked, "text") + Line(s, kErrorMark, "text"));
    QCOMPARE(ReadFile(log.root() + day + name + "_Debug.log"),
             Banner(s) + Line(s, kDebugMark, "text"));
    QCOMPARE(ReadFile(log.root() + name + "_Error.log"), Line(s, kErrorMark, "text"));
}

QTEST_GUILESS_MAIN(TestLocalChannels)
#include "tst_localchannels.moc"

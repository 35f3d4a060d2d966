// The four channels of a log (main, debug, error, operator) in local mode,
// in-process with a pinned clock: when a file is archived, kept, replaced
// or opened afresh, and what each file holds afterwards.
#include "logs/crvlog.h"
#include "messagecapture.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kDay = QStringLiteral("2024-03-05");
const QString kNextDay = QStringLiteral("2024-03-06");

// One channel of a log named Main and how to reach it.
struct Channel {
    int type = 0;      // record type written to reach it
    QByteArray prefix; // prefix of its lines
    QString file;      // below the log root, "{day}" for the date
    QString archive;   // the same, "{time}" for hhmmss
    bool dated = true; // in the date directory, opened with a banner
};

QList<QPair<QByteArray, Channel>> Channels()
{
    return {{"main", {0, kUnmarked, "{day}/Main.log", "{day}/Main_{time}.log", true}},
            {"debug", {1, kDebugMark, "{day}/Main_Debug.log", "{day}/Main_{time}_Debug.log", true}},
            {"error", {2, kErrorMark, "Main_Error.log", "Main_Error_{time}.log", false}},
            {"operator", {4, kOperatorMark, "Main_Operator.log", "Main_Operator_{time}.log", false}}};
}

void AddChannelRows()
{
    QTest::addColumn<Channel>("channel");
    for (const auto& c : Channels())
        QTest::newRow(c.first.constData()) << c.second;
}

Settings DebugOn()
{
    Settings settings;
    settings.m_nDebug = 1;
    return settings;
}

// A log Main in local mode with debug records in their own file, below a
// fresh log root, written at pinned local times ("2024-03-05 09:05:03.007").
struct Rig {
    QTemporaryDir tmp;
    QString root = tmp.path() + QStringLiteral("/Log/");
    Settings debugOn = DebugOn();
    CRVLog log;
    MessageCapture diagnostics; // the library's, while the rig lives

    Rig()
    {
        QDir().mkpath(root);
        log.Initial(QStringLiteral("Main"), 0, 0);
    }

    void Write(const QString& at, const Channel& channel, const QByteArray& text)
    {
        const ScopedFakeClock clock(at);
        log.WriteLog(LogContext{root, debugOn}, log.Clock().Read(), channel.type, text.toStdString());
    }
    QString File(const Channel& channel, const QString& day = kDay) const
    {
        return root + QString(channel.file).replace(QLatin1String("{day}"), day);
    }
    QString Archive(const Channel& channel, const QString& time, const QString& day = kDay) const
    {
        return root
            + QString(channel.archive)
                  .replace(QLatin1String("{day}"), day)
                  .replace(QLatin1String("{time}"), time);
    }
    QStringList WithLabel(const QString& label) const { return diagnostics.WithLabel(label); }
};

// What a channel's file holds after its first record at stamp.
QByteArray Opening(const Channel& channel, const QByteArray& stamp, const QByteArray& text)
{
    return (channel.dated ? Banner(stamp) : QByteArray()) + Line(stamp, channel.prefix, text);
}

} // namespace

Q_DECLARE_METATYPE(Channel)

class TestChannels : public QObject {
    Q_OBJECT

private slots:
    void fullFileIsArchived_data();
    void fullFileIsArchived();
    void takenArchiveNameGetsACounter_data() { AddChannelRows(); }
    void takenArchiveNameGetsACounter();
    void everyArchiveNameTakenKeepsFullFile_data() { AddChannelRows(); }
    void everyArchiveNameTakenKeepsFullFile();
    void fullFileGoneFromItsPathStartsAfresh_data();
    void fullFileGoneFromItsPathStartsAfresh();
    void vanishedFileIsRecreatedAfterCheck_data();
    void vanishedFileIsRecreatedAfterCheck();
    void clockSetBackChecksAtOnce_data() { AddChannelRows(); }
    void clockSetBackChecksAtOnce();
    void missingLogRootFailsEachRecord_data() { AddChannelRows(); }
    void missingLogRootFailsEachRecord();
    void linkAtDateDirectoryIsNotFollowed();
    void midnight_data() { AddChannelRows(); }
    void midnight();
    void fullFileAtMidnight_data() { AddChannelRows(); }
    void fullFileAtMidnight();
};

void TestChannels::fullFileIsArchived_data()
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
// the file to sizeAfterFirst bytes. The archive takes the time of the
// record that found the file full, which is the first of the emptied file.
void TestChannels::fullFileIsArchived()
{
    QFETCH(Channel, channel);
    QFETCH(qint64, sizeAfterFirst);
    QFETCH(int, archivingRecord);
    Rig rig;
    const QStringList clocks = {"2024-03-05 09:05:03.007", "2024-03-05 09:05:04.250",
                                "2024-03-05 09:05:05.500"};
    QList<QByteArray> lines;
    for (int i = 0; i < 3; ++i)
        lines << Line(StampAt(clocks[i]), channel.prefix, "record " + QByteArray::number(i + 1));
    const QByteArray head = Opening(channel, StampAt(clocks[0]), "record 1");
    const qint64 earlier = sizeAfterFirst - head.size();
    QVERIFY(PutFile(rig.File(channel), QByteArray(), earlier));

    for (int i = 0; i < 3; ++i)
        rig.Write(clocks[i], channel, "record " + QByteArray::number(i + 1));

    QByteArray archived = QByteArray(int(earlier), '\0') + head;
    QByteArray current;
    for (int i = 1; i < 3; ++i)
        (i + 1 < archivingRecord ? archived : current) += lines[i];
    const QString time = clocks[archivingRecord - 1].mid(11, 8).remove(QLatin1Char(':'));
    QCOMPARE(ReadFile(rig.Archive(channel, time)), archived);
    QCOMPARE(ReadFile(rig.File(channel)), current);
    const QStringList emptied = channel.dated ? QStringList()
                                              : QStringList{"清空文件：" + rig.File(channel)};
    QCOMPARE(rig.WithLabel("清空文件："), emptied);
}

// Archive names carry the time to the second: when the name is taken (an
// archive made in the same second, or by another run), the next counter is.
void TestChannels::takenArchiveNameGetsACounter()
{
    QFETCH(Channel, channel);
    Rig rig;
    const QByteArray s1 = "2024-03-05 09:05:03:007";
    const QByteArray head = Opening(channel, s1, "one");
    const qint64 earlier = kFileLimit - head.size();
    const QString taken = rig.Archive(channel, "090503");
    QVERIFY(PutFile(rig.File(channel), QByteArray(), earlier));
    QVERIFY(PutFile(taken, "an archive of an earlier run\r\n"));

    rig.Write("2024-03-05 09:05:03.007", channel, "one");
    rig.Write("2024-03-05 09:05:03.500", channel, "two");

    QCOMPARE(rig.WithLabel("文件归档失败："), QStringList());
    QCOMPARE(ReadFile(taken), QByteArray("an archive of an earlier run\r\n"));
    QCOMPARE(ReadFile(rig.Archive(channel, "090503_001")), QByteArray(int(earlier), '\0') + head);
    QCOMPARE(ReadFile(rig.File(channel)), Line("2024-03-05 09:05:03:500", channel.prefix, "two"));
}

// Only when every name of the second is taken does the full file keep the
// records, without another try until the next second archives it.
void TestChannels::everyArchiveNameTakenKeepsFullFile()
{
    QFETCH(Channel, channel);
    Rig rig;
    const QByteArray s1 = "2024-03-05 09:05:03:007";
    const QByteArray head = Opening(channel, s1, "one");
    const qint64 earlier = kFileLimit - head.size();
    QVERIFY(PutFile(rig.File(channel), QByteArray(), earlier));
    QVERIFY(PutFile(rig.Archive(channel, "090504"), "taken\r\n"));
    for (int counter = 1; counter <= 999; ++counter) {
        const QString time = QStringLiteral("090504_%1").arg(counter, 3, 10, QLatin1Char('0'));
        QVERIFY(PutFile(rig.Archive(channel, time), "taken\r\n"));
    }

    rig.Write("2024-03-05 09:05:03.007", channel, "one");
    rig.Write("2024-03-05 09:05:04.250", channel, "two");
    rig.Write("2024-03-05 09:05:04.900", channel, "three");
    rig.Write("2024-03-05 09:05:05.500", channel, "four");

    QCOMPARE(rig.WithLabel("文件归档失败："),
             QStringList{"文件归档失败：" + rig.Archive(channel, "090504_999")});
    QCOMPARE(ReadFile(rig.Archive(channel, "090505")),
             QByteArray(int(earlier), '\0') + head
                 + Line("2024-03-05 09:05:04:250", channel.prefix, "two")
                 + Line("2024-03-05 09:05:04:900", channel.prefix, "three"));
    QCOMPARE(ReadFile(rig.File(channel)), Line("2024-03-05 09:05:05:500", channel.prefix, "four"));
}

void TestChannels::fullFileGoneFromItsPathStartsAfresh_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<bool>("removeDir");
    for (const auto& c : Channels()) {
        QTest::addRow("%s: file deleted", c.first.constData()) << c.second << false;
        if (c.second.dated)
            QTest::addRow("%s: date directory deleted", c.first.constData()) << c.second << true;
    }
}

// The file is full and vanishes before the next record, well inside 120 s:
// that record finds nothing to archive and starts an empty file at the
// same path, without a banner, instead of going into the deleted file.
void TestChannels::fullFileGoneFromItsPathStartsAfresh()
{
    QFETCH(Channel, channel);
    QFETCH(bool, removeDir);
    Rig rig;
    const QString file = rig.File(channel);
    QVERIFY(PutFile(file, QByteArray(), kFileLimit));

    rig.Write("2024-03-05 09:05:03.007", channel, "one");
    if (removeDir)
        QVERIFY(QDir(rig.root + kDay).removeRecursively());
    else
        QVERIFY(QFile::remove(file));
    rig.Write("2024-03-05 09:05:04.250", channel, "two");
    rig.Write("2024-03-05 09:05:05.500", channel, "three");

    QCOMPARE(rig.WithLabel("文件归档失败："), QStringList());
    QCOMPARE(ReadFile(file), Line("2024-03-05 09:05:04:250", channel.prefix, "two")
                                 + Line("2024-03-05 09:05:05:500", channel.prefix, "three"));
}

void TestChannels::vanishedFileIsRecreatedAfterCheck_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<bool>("removeDir");
    QTest::addColumn<bool>("checkedBefore");
    for (const auto& c : Channels()) {
        QTest::addRow("%s file deleted", c.first.constData()) << c.second << false << false;
        QTest::addRow("%s file deleted after a check", c.first.constData())
            << c.second << false << true;
        if (c.second.dated)
            QTest::addRow("%s date directory deleted", c.first.constData())
                << c.second << true << false;
    }
}

// The file opens at 09:05:03.007 (and, with checkedBefore, is found present
// by a record 121 s later). Then it vanishes: the record exactly 120 s
// after the last open or check still goes through the old handle (a hard
// link keeps what it wrote); the record 1 ms later finds the file gone and
// starts a new one, with a banner in a dated channel.
void TestChannels::vanishedFileIsRecreatedAfterCheck()
{
    QFETCH(Channel, channel);
    QFETCH(bool, removeDir);
    QFETCH(bool, checkedBefore);
    Rig rig;
    const QString file = rig.File(channel);
    const QString kept = rig.tmp.path() + QStringLiteral("/kept.log");
    QVERIFY(PutFile(file, QByteArray()));
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()), 0);

    QString lastCheck = QStringLiteral("2024-03-05 09:05:03.007");
    rig.Write(lastCheck, channel, "opens");
    QByteArray old = Opening(channel, StampAt(lastCheck), "opens");
    if (checkedBefore) {
        lastCheck = Later(lastCheck, 121000);
        rig.Write(lastCheck, channel, "checks");
        old += Line(StampAt(lastCheck), channel.prefix, "checks");
    }
    if (removeDir)
        QVERIFY(QDir(rig.root + kDay).removeRecursively());
    else
        QVERIFY(QFile::remove(file));
    const QString atLimit = Later(lastCheck, 120000);
    const QString past = Later(lastCheck, 120001);
    rig.Write(atLimit, channel, "into the deleted file");
    rig.Write(past, channel, "into a new file");

    QCOMPARE(ReadFile(kept), old + Line(StampAt(atLimit), channel.prefix, "into the deleted file"));
    QCOMPARE(ReadFile(file), Opening(channel, StampAt(past), "into a new file"));
    if (removeDir) {
        // Re-created with the mode of every directory of the tree.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(rig.root + kDay).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0777);
    }
}

// A wall clock set back an hour must not hold the existence test off for
// that hour: the first record that reads an earlier time than the last
// check looks, and a deleted file is re-created at once.
void TestChannels::clockSetBackChecksAtOnce()
{
    QFETCH(Channel, channel);
    Rig rig;
    rig.Write("2024-03-05 10:00:00.000", channel, "opens");
    QVERIFY(QFile::remove(rig.File(channel)));
    rig.Write("2024-03-05 09:00:00.000", channel, "an hour back");

    QCOMPARE(ReadFile(rig.File(channel)), Opening(channel, "2024-03-05 09:00:00:000", "an hour back"));
}

// Every record fails while the log root is gone, each with its diagnostic;
// the first record after it is back opens the file as on a first record,
// after a line that tells of the lost ones.
void TestChannels::missingLogRootFailsEachRecord()
{
    QFETCH(Channel, channel);
    Rig rig;
    QVERIFY(QDir(rig.root).removeRecursively());
    rig.Write("2024-03-05 09:05:03.007", channel, "lost 1");
    rig.Write("2024-03-05 09:05:03.500", channel, "lost 2");
    QVERIFY(QDir().mkpath(rig.root));
    rig.Write("2024-03-05 09:05:04.000", channel, "kept");

    const QString failed = QStringLiteral("文件打开失败：") + rig.File(channel);
    QCOMPARE(rig.WithLabel(failed), QStringList({failed, failed}));
    // The first line written after the loss says how many were lost, and since when.
    const QByteArray kept = "2024-03-05 09:05:04:000";
    QCOMPARE(ReadFile(rig.File(channel)),
             (channel.dated ? Banner(kept) : QByteArray())
                 + LossLine(kept, 2, "2024-03-05 09:05:03:007") + Line(kept, channel.prefix, "kept"));
}

// Anyone may write in the log root, so anyone could plant a link where
// today's date directory belongs: no file is made where it points.
void TestChannels::linkAtDateDirectoryIsNotFollowed()
{
    Rig rig;
    const QString elsewhere = rig.tmp.path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::link(elsewhere, rig.root + kDay));
    for (const auto& c : Channels())
        rig.Write("2024-03-05 09:05:03.007", c.second, "record");

    QCOMPARE(TreeOf(elsewhere), QStringList());
    const QString failed = QStringLiteral("文件打开失败：") + rig.root + kDay;
    // Main for each of the four records but the debug one, which tries its own file.
    QCOMPARE(rig.WithLabel(failed).size(), 4);
    // The root channels are not below the date directory and write as ever.
    QCOMPARE(ReadFile(rig.root + "Main_Error.log"),
             Line("2024-03-05 09:05:03:007", kErrorMark, "record"));
}

// A dated channel moves to the new day's file at midnight, without a
// banner, and back to the old day's file when the clock is set back; a
// root channel keeps its one file.
void TestChannels::midnight()
{
    QFETCH(Channel, channel);
    Rig rig;
    rig.Write("2024-03-05 23:59:59.999", channel, "before midnight");
    rig.Write("2024-03-06 00:00:00.000", channel, "after");
    rig.Write("2024-03-05 12:00:00.000", channel, "clock set back");

    const QByteArray before = Opening(channel, "2024-03-05 23:59:59:999", "before midnight");
    const QByteArray after = Line("2024-03-06 00:00:00:000", channel.prefix, "after");
    const QByteArray back = Line("2024-03-05 12:00:00:000", channel.prefix, "clock set back");
    if (channel.dated) {
        QCOMPARE(ReadFile(rig.File(channel, kDay)), before + back);
        QCOMPARE(ReadFile(rig.File(channel, kNextDay)), after);
    } else {
        QCOMPARE(ReadFile(rig.File(channel)), before + after + back);
    }
}

// The record that finds the file full is also the first of a new day: the
// full file is archived in its own day, the record opens the new day's file.
void TestChannels::fullFileAtMidnight()
{
    QFETCH(Channel, channel);
    Rig rig;
    const QByteArray s1 = "2024-03-05 23:59:59:999";
    const QByteArray head = Opening(channel, s1, "old day");
    const qint64 earlier = kFileLimit - head.size();
    QVERIFY(PutFile(rig.File(channel, kDay), QByteArray(), earlier));

    rig.Write("2024-03-05 23:59:59.999", channel, "old day");
    rig.Write("2024-03-06 00:00:00.000", channel, "new day");

    QCOMPARE(ReadFile(rig.Archive(channel, "000000", kDay)), QByteArray(int(earlier), '\0') + head);
    QCOMPARE(ReadFile(rig.File(channel, kNextDay)),
             Line("2024-03-06 00:00:00:000", channel.prefix, "new day"));
    if (channel.dated)
        QCOMPARE(TreeOf(rig.root + kNextDay), QStringList{QFileInfo(rig.File(channel)).fileName()});
}

QTEST_GUILESS_MAIN(TestChannels)
#include "tst_channels.moc"

// The error and operator channels: one file per log in the log root,
// driven through a real host under a frozen clock.
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// The log root's own entries, without the date directories.
QSet<QString> RootFiles(const QString& root)
{
    QSet<QString> files;
    for (const QString& file : TreeOf(root, QDir::Files)) {
        if (!file.contains(QLatin1Char('/')))
            files << file;
    }
    return files;
}

// One of the two root channels of a log named Main.
struct Channel {
    int type = 0;
    QByteArray prefix;
    QString file;    // below the log root
    QString archive; // "%1" = hhmmss
};

QList<QPair<QByteArray, Channel>> Channels()
{
    return {{"error", {2, kErrorMark, "Main_Error.log", "Main_Error_%1.log"}},
            {"operator", {4, kOperatorMark, "Main_Operator.log", "Main_Operator_%1.log"}}};
}


} // namespace

Q_DECLARE_METATYPE(Channel)

class TestRootChannels : public QObject {
    Q_OBJECT

private slots:
    void firstRecordWritesCallersText_data();
    void firstRecordWritesCallersText();
    void fullFileIsArchivedAndEmptied_data();
    void fullFileIsArchivedAndEmptied();
    void fileLeftFullIsArchivedBySecondRecord_data();
    void fileLeftFullIsArchivedBySecondRecord();
    void takenArchiveNameKeepsFullFile_data();
    void takenArchiveNameKeepsFullFile();
    void fullFileGoneFromItsPathStartsAfresh_data();
    void fullFileGoneFromItsPathStartsAfresh();
    void midnightKeepsTheFile_data();
    void midnightKeepsTheFile();
    void vanishedFileIsRecreatedAfterCheck_data();
    void vanishedFileIsRecreatedAfterCheck();
    void missingLogRootFailsEachRecord_data();
    void missingLogRootFailsEachRecord();
};

void TestRootChannels::firstRecordWritesCallersText_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QString>("init");
    for (const auto& c : Channels()) {
        QTest::addRow("%s: new file", c.first.constData()) << c.second << QByteArray() << "init";
        QTest::addRow("%s: file of an earlier run", c.first.constData())
            << c.second << QByteArray("2024-03-04 18:00:00:000 earlier run\r\n") << "init";
        QTest::addRow("%s: log in server mode", c.first.constData())
            << c.second << QByteArray() << "initex";
    }
}

// The root file gets the host's text with its prefix once and no banner;
// the main file holds the same record.
void TestRootChannels::firstRecordWritesCallersText()
{
    QFETCH(Channel, channel);
    QFETCH(QByteArray, earlier);
    QFETCH(QString, init);
    MainLog log;
    if (!earlier.isNull())
        QVERIFY(PutFile(log.root() + channel.file, earlier));
    const QByteArray text = "磁盘已满 disk full";
    QCOMPARE(log.Run({Write(channel.type, text), Write(channel.type, "second")}, init).results,
             AllDone(3));

    const QByteArray s = "2024-03-05 09:05:03:007";
    const QByteArray lines = Line(s, channel.prefix, text) + Line(s, channel.prefix, "second");
    QCOMPARE(ReadFile(log.root() + channel.file), earlier + lines);
    QCOMPARE(RootFiles(log.root()), QSet<QString>{channel.file});
    if (init == QLatin1String("init"))
        QCOMPARE(ReadFile(log.root() + "2024-03-05/Main.log"), Banner(s) + lines);
}

void TestRootChannels::fullFileIsArchivedAndEmptied_data()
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
// the file to sizeAfterFirst bytes.
void TestRootChannels::fullFileIsArchivedAndEmptied()
{
    QFETCH(Channel, channel);
    QFETCH(qint64, sizeAfterFirst);
    QFETCH(int, archivingRecord);
    MainLog log;
    const QStringList clocks = {"2024-03-05 09:05:03.007", "2024-03-05 09:05:04.250",
                                "2024-03-05 09:05:05.500"};
    QList<QByteArray> lines;
    for (int i = 0; i < 3; ++i)
        lines << Line(StampAt(clocks[i]), channel.prefix, "record " + QByteArray::number(i + 1));
    const qint64 earlier = sizeAfterFirst - lines[0].size();
    const QString file = log.root() + channel.file;
    QVERIFY(PutFile(file, QByteArray(), earlier));

    QStringList script;
    for (int i = 0; i < 3; ++i)
        script << Clock(clocks[i]) << Write(channel.type, "record " + QString::number(i + 1));
    const HostResult r = log.Run(script);
    QCOMPARE(r.results, AllDone(4));

    QByteArray archived = QByteArray(int(earlier), '\0') + lines[0];
    QByteArray emptied;
    for (int i = 1; i < 3; ++i)
        (i + 1 < archivingRecord ? archived : emptied) += lines[i];
    const QString time = clocks[archivingRecord - 1].mid(11, 8).remove(QLatin1Char(':'));
    const QString archive = channel.archive.arg(time);
    QCOMPARE(ReadFile(log.root() + archive), archived);
    QCOMPARE(ReadFile(file), emptied);
    QCOMPARE(RootFiles(log.root()), QSet<QString>({channel.file, archive}));
    QCOMPARE(WithLabel(r, QStringLiteral("清空文件")), QStringList{QStringLiteral("清空文件：") + file});
}

void TestRootChannels::fileLeftFullIsArchivedBySecondRecord_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<qint64>("size");
    for (const auto& c : Channels()) {
        QTest::addRow("%s file left at 10485760 bytes", c.first.constData()) << c.second << kFileLimit;
        QTest::addRow("%s file left above 10 MiB", c.first.constData()) << c.second << kFileLimit + 5;
    }
}

void TestRootChannels::fileLeftFullIsArchivedBySecondRecord()
{
    QFETCH(Channel, channel);
    QFETCH(qint64, size);
    MainLog log;
    const QString file = log.root() + channel.file;
    QVERIFY(PutFile(file, QByteArray(), size));
    const HostResult r = log.Run(
        {Write(channel.type, "opens"), Clock("2024-03-05 09:05:04.250"), Write(channel.type, "archives")});
    QCOMPARE(r.results, AllDone(3));

    QCOMPARE(ReadFile(log.root() + channel.archive.arg("090504")),
             QByteArray(int(size), '\0') + Line("2024-03-05 09:05:03:007", channel.prefix, "opens"));
    QCOMPARE(ReadFile(file), Line("2024-03-05 09:05:04:250", channel.prefix, "archives"));
}

void TestRootChannels::takenArchiveNameKeepsFullFile_data()
{
    QTest::addColumn<Channel>("channel");
    for (const auto& c : Channels())
        QTest::newRow(c.first.constData()) << c.second;
}

void TestRootChannels::takenArchiveNameKeepsFullFile()
{
    QFETCH(Channel, channel);
    MainLog log;
    const QByteArray first = Line("2024-03-05 09:05:03:007", channel.prefix, "one");
    const qint64 earlier = kFileLimit - first.size();
    const QString file = log.root() + channel.file;
    // Archives carry no date: one made at this second of an earlier day.
    const QString taken = log.root() + channel.archive.arg("090504");
    QVERIFY(PutFile(file, QByteArray(), earlier));
    QVERIFY(PutFile(taken, "an archive of an earlier day\r\n"));

    const HostResult r = log.Run({Write(channel.type, "one"), Clock("2024-03-05 09:05:04.250"),
                                  Write(channel.type, "two"), Clock("2024-03-05 09:05:05.500"),
                                  Write(channel.type, "three")});
    QCOMPARE(r.results, AllDone(4));

    QCOMPARE(WithLabel(r, QStringLiteral("文件归档失败")),
             QStringList{QStringLiteral("文件归档失败：") + taken});
    // Only the archive step that succeeded reports the emptied file.
    QCOMPARE(WithLabel(r, QStringLiteral("清空文件")), QStringList{QStringLiteral("清空文件：") + file});
    QCOMPARE(ReadFile(taken), QByteArray("an archive of an earlier day\r\n"));
    QCOMPARE(ReadFile(log.root() + channel.archive.arg("090505")),
             QByteArray(int(earlier), '\0') + first
                 + Line("2024-03-05 09:05:04:250", channel.prefix, "two"));
    QCOMPARE(ReadFile(file), Line("2024-03-05 09:05:05:500", channel.prefix, "three"));
}

void TestRootChannels::fullFileGoneFromItsPathStartsAfresh_data()
{
    takenArchiveNameKeepsFullFile_data();
}

// The file is full and then deleted before the next record, well inside
// 120 s: that record finds nothing to archive, empties by starting a new
// file at the same path, and goes into it instead of into the deleted file.
void TestRootChannels::fullFileGoneFromItsPathStartsAfresh()
{
    QFETCH(Channel, channel);
    MainLog log;
    const QString file = log.root() + channel.file;
    QVERIFY(PutFile(file, QByteArray(), kFileLimit));

    const HostResult r = log.Run({Write(channel.type, "one"), Cmd({"rm", file}),
                                  Clock("2024-03-05 09:05:04.250"), Write(channel.type, "two"),
                                  Clock("2024-03-05 09:05:05.500"), Write(channel.type, "three")});
    QCOMPARE(r.results, AllDone(4));

    QCOMPARE(WithLabel(r, QStringLiteral("文件归档失败")), QStringList());
    QCOMPARE(WithLabel(r, QStringLiteral("清空文件")), QStringList{QStringLiteral("清空文件：") + file});
    QCOMPARE(ReadFile(file), Line("2024-03-05 09:05:04:250", channel.prefix, "two")
                                 + Line("2024-03-05 09:05:05:500", channel.prefix, "three"));
    QCOMPARE(RootFiles(log.root()), QSet<QString>{channel.file});
}

void TestRootChannels::midnightKeepsTheFile_data()
{
    takenArchiveNameKeepsFullFile_data();
}

void TestRootChannels::midnightKeepsTheFile()
{
    QFETCH(Channel, channel);
    MainLog log;
    log.host.setClock(QStringLiteral("2024-03-05 23:59:59.999"));
    QCOMPARE(log.Run({Write(channel.type, "before"), Clock("2024-03-06 00:00:00.000"),
                      Write(channel.type, "after")})
                 .results,
             AllDone(3));

    QCOMPARE(ReadFile(log.root() + channel.file),
             Line("2024-03-05 23:59:59:999", channel.prefix, "before")
                 + Line("2024-03-06 00:00:00:000", channel.prefix, "after"));
    QCOMPARE(RootFiles(log.root()), QSet<QString>{channel.file});
}

void TestRootChannels::vanishedFileIsRecreatedAfterCheck_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<QString>("openAt");
    QTest::addColumn<QString>("checkAt");
    const QString atStart = QStringLiteral("2024-03-05 09:05:03.007");
    for (const auto& c : Channels()) {
        QTest::addRow("%s file deleted", c.first.constData()) << c.second << atStart << QString();
        QTest::addRow("%s file deleted after a check at +121 s", c.first.constData())
            << c.second << atStart << QStringLiteral("2024-03-05 09:07:04.007");
        QTest::addRow("%s file opened 60 s after registration", c.first.constData())
            << c.second << QStringLiteral("2024-03-05 09:06:03.007") << QString();
    }
}

// The host registers at 09:05:03.007 and the file opens at openAt; a
// record at checkAt finds it present. The file then vanishes: the record
// at exactly 120 s after the last open or check still goes through the
// old handle (a hard link keeps what it wrote), the record 1 ms later
// starts a new file, without a banner.
void TestRootChannels::vanishedFileIsRecreatedAfterCheck()
{
    QFETCH(Channel, channel);
    QFETCH(QString, openAt);
    QFETCH(QString, checkAt);
    MainLog log;
    const QString file = log.root() + channel.file;
    const QString kept = log.host.root() + QStringLiteral("/kept.log");
    QVERIFY(PutFile(file, QByteArray()));
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()), 0);

    QStringList script = {Clock(openAt), Write(channel.type, "opens")};
    QByteArray old = Line(StampAt(openAt), channel.prefix, "opens");
    QString lastCheck = openAt;
    if (!checkAt.isEmpty()) {
        script << Clock(checkAt) << Write(channel.type, "checks");
        old += Line(StampAt(checkAt), channel.prefix, "checks");
        lastCheck = checkAt;
    }
    const QString atLimit = Later(lastCheck, 120000);
    const QString past = Later(lastCheck, 120001);
    script << Cmd({"rm", file}) << Clock(atLimit) << Write(channel.type, "into the deleted file")
           << Clock(past) << Write(channel.type, "into a new file");
    QCOMPARE(log.Run(script).results, AllDone(checkAt.isEmpty() ? 4 : 5));

    old += Line(StampAt(atLimit), channel.prefix, "into the deleted file");
    QCOMPARE(ReadFile(kept), old);
    QCOMPARE(ReadFile(file), Line(StampAt(past), channel.prefix, "into a new file"));
}

void TestRootChannels::missingLogRootFailsEachRecord_data()
{
    takenArchiveNameKeepsFullFile_data();
}

void TestRootChannels::missingLogRootFailsEachRecord()
{
    QFETCH(Channel, channel);
    MainLog log;
    const QString file = log.root() + channel.file;
    const HostResult r = log.Run({Cmd({"rmtree", log.root()}), Write(channel.type, "lost 1"),
                                  Write(channel.type, "lost 2"), Cmd({"mkdir", log.root()}),
                                  Clock("2024-03-05 09:05:04.000"), Write(channel.type, "kept")});
    QCOMPARE(r.results, AllDone(4));

    const QString failed = QStringLiteral("文件打开失败：") + file;
    QCOMPARE(r.diagnostics.filter(failed), QStringList({failed, failed}));
    QCOMPARE(ReadFile(file), Line("2024-03-05 09:05:04:000", channel.prefix, "kept"));
}

QTEST_GUILESS_MAIN(TestRootChannels)
#include "tst_rootchannels.moc"

// The error and operator channels: one file per log in the log root, on a
// registry of the test's own under the scoped fake clock. Their archive,
// check and midnight rules are tested with the dated channels
// (tst_channels).
#include "inprocesslog.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>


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
    void fileLeftFullIsArchivedBySecondRecord_data();
    void fileLeftFullIsArchivedBySecondRecord();
};

void TestRootChannels::firstRecordWritesCallersText_data()
{
    QTest::addColumn<Channel>("channel");
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<bool>("serverMode");
    for (const auto& c : Channels()) {
        QTest::addRow("%s: new file", c.first.constData()) << c.second << QByteArray() << false;
        QTest::addRow("%s: file of an earlier run", c.first.constData())
            << c.second << QByteArray("2024-03-04 18:00:00:000 earlier run\r\n") << false;
        QTest::addRow("%s: log in server mode", c.first.constData())
            << c.second << QByteArray() << true;
    }
}

// The root file gets the host's text with its prefix once and no banner;
// the main file holds the same record.
void TestRootChannels::firstRecordWritesCallersText()
{
    QFETCH(Channel, channel);
    QFETCH(QByteArray, earlier);
    QFETCH(bool, serverMode);
    InProcessLog log;
    if (!earlier.isNull())
        QVERIFY(PutFile(log.root() + channel.file, earlier));
    const QByteArray text = "磁盘已满 disk full";
    QCOMPARE(serverMode ? log.RegisterServer() : log.Register(), 1);
    QCOMPARE(log.Write(channel.type, text), 1);
    QCOMPARE(log.Write(channel.type, "second"), 1);

    const QByteArray s = "2024-03-05 09:05:03:007";
    const QByteArray lines = Line(s, channel.prefix, text) + Line(s, channel.prefix, "second");
    QCOMPARE(ReadFile(log.root() + channel.file), earlier + lines);
    QCOMPARE(RootFiles(log.root()), QSet<QString>{channel.file});
    if (!serverMode)
        QCOMPARE(ReadFile(log.root() + "2024-03-05/Main.log"), Banner(s) + lines);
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
    InProcessLog log;
    const QString file = log.root() + channel.file;
    QVERIFY(PutFile(file, QByteArray(), size));
    QCOMPARE(log.Register(), 1);
    QCOMPARE(log.Write(channel.type, "opens"), 1);
    log.clock.Set(QStringLiteral("2024-03-05 09:05:04.250"));
    QCOMPARE(log.Write(channel.type, "archives"), 1);

    QCOMPARE(ReadFile(log.root() + channel.archive.arg("090504")),
             QByteArray(int(size), '\0') + Line("2024-03-05 09:05:03:007", channel.prefix, "opens"));
    QCOMPARE(ReadFile(file), Line("2024-03-05 09:05:04:250", channel.prefix, "archives"));
}

QTEST_GUILESS_MAIN(TestRootChannels)
#include "tst_rootchannels.moc"

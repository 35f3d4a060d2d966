// Log directories are world-writable (mode 0777), so another local user can
// plant a symbolic link where a channel's next file will be. A channel never
// opens its file through such a link; the direct file log writes wherever
// its caller points it, links included. On a registry of the test's own
// under the scoped fake clock.
#include "inprocesslog.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kVictim = "precious contents\n";

// A log whose tree another user tampers with: link, below the log root,
// is where the link to victim is planted.
struct Tampered {
    InProcessLog& log;
    QString link;
    QString victim;

    bool Plant() const { return QFile::link(victim, link); }
    bool MakeDir(const QString& relative) const { return QDir().mkpath(log.root() + relative); }
};

// What happens on the tree, in order, links planted included.
using Steps = std::function<void(const Tampered&)>;

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestSymlinks : public QObject {
    Q_OBJECT

private slots:
    void plantedLinkIsNotFollowed_data();
    void plantedLinkIsNotFollowed();
    void fifoAtChannelPathIsNotOpened();
    void directFileLogFollowsLinks_data();
    void directFileLogFollowsLinks();
};

void TestSymlinks::plantedLinkIsNotFollowed_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("link"); // relative to the log root
    QTest::addColumn<bool>("victimExists");
    QTest::addColumn<QString>("label"); // the diagnostic that names the link, if any

    const QString noon = QStringLiteral("2024-03-05 09:05:03.007");
    const QString midnight = QStringLiteral("2024-03-05 23:59:59.000");
    const QString open = QStringLiteral("文件打开失败：");
    QTest::newRow("tomorrow's daily file")
        << midnight << QByteArray()
        << Steps([](const Tampered& t) {
               t.log.Register();
               t.log.Write(0, "today");
               QVERIFY(t.MakeDir("2024-03-06"));
               QVERIFY(t.Plant());
               t.log.clock.Set(QStringLiteral("2024-03-06 00:00:01.000"));
               t.log.Write(0, "tomorrow");
           })
        << "2024-03-06/Main.log" << true << open;
    QTest::newRow("daily file re-created after its deletion")
        << noon << QByteArray()
        << Steps([](const Tampered& t) {
               t.log.Register();
               t.log.Write(0, "first");
               QVERIFY(QFile::remove(t.link));
               QVERIFY(t.Plant());
               t.log.clock.Set(QStringLiteral("2024-03-05 09:07:04.000"));
               t.log.Write(0, "later");
           })
        << "2024-03-05/Main.log" << true << open;
    const auto plantThenWrite = [](int type, const QString& name, bool serverMode) {
        return Steps([=](const Tampered& t) {
            QVERIFY(t.MakeDir("2024-03-05"));
            QVERIFY(t.Plant());
            serverMode ? t.log.RegisterServer(name) : t.log.Register(name);
            t.log.Write(type, "text", name);
        });
    };
    QTest::newRow("debug file")
        << noon << QByteArray("[system]\nDebug=1\nMergeDebugLog=0\n")
        << plantThenWrite(1, "Main", false) << "2024-03-05/Main_Debug.log" << true << open;
    QTest::newRow("error file") << noon << QByteArray() << plantThenWrite(2, "Main", false)
                                << "Main_Error.log" << true << open;
    QTest::newRow("operator file") << noon << QByteArray() << plantThenWrite(4, "Main", false)
                                   << "Main_Operator.log" << true << open;
    QTest::newRow("server-mode first file")
        << noon << QByteArray() << plantThenWrite(0, "Srv", true)
        << "2024-03-05/Srv_090503_frist.log" << true << open;
    QTest::newRow("server-mode file of a new day")
        << midnight << QByteArray()
        << Steps([](const Tampered& t) {
               t.log.RegisterServer(QStringLiteral("Srv"));
               t.log.Write(0, "today", QStringLiteral("Srv"));
               QVERIFY(t.MakeDir("2024-03-06"));
               QVERIFY(t.Plant());
               t.log.clock.Set(QStringLiteral("2024-03-06 00:00:01.000"));
               t.log.Write(0, "tomorrow", QStringLiteral("Srv"));
           })
        << "2024-03-06/Srv_000001.log" << true << open;
    QTest::newRow("dangling link that would create its target")
        << noon << QByteArray() << plantThenWrite(2, "Main", false) << "Main_Error.log" << false
        << open;
    // The archive step renames the full file; a link at the archive's name
    // is a name already taken: it stays as it is, and the archive takes the
    // next name (the run checks the link; the counter is tested elsewhere).
    QTest::newRow("archive name")
        << noon << QByteArray()
        << Steps([](const Tampered& t) {
               QVERIFY(PutFile(t.log.root() + "2024-03-05/Main.log", QByteArray(), kFileLimit));
               QVERIFY(t.Plant());
               t.log.Register();
               t.log.Write(0, "opens the full file");
               t.log.Write(0, "finds it full");
           })
        << "2024-03-05/Main_090503.log" << true << QString();
}

void TestSymlinks::plantedLinkIsNotFollowed()
{
    QFETCH(QString, clock);
    QFETCH(QByteArray, ini);
    QFETCH(Steps, steps);
    QFETCH(QString, link);
    QFETCH(bool, victimExists);
    QFETCH(QString, label);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    InProcessLog log(ini, clock);
    const Tampered tampered{log, log.root() + link, elsewhere.path() + QStringLiteral("/victim.txt")};
    QVERIFY(QDir().mkpath(log.root()));
    if (victimExists)
        QVERIFY(PutFile(tampered.victim, kVictim));

    steps(tampered);
    if (!label.isEmpty()) {
        const QStringList messages = log.registry->diagnostics.Messages();
        QVERIFY2(messages.contains(label + tampered.link), qPrintable(messages.join('\n')));
    }
    // The victim is untouched (or still absent), and the link is still a link.
    if (victimExists)
        QCOMPARE(ReadFile(tampered.victim), kVictim);
    else
        QVERIFY(!QFileInfo::exists(tampered.victim));
    QVERIFY(QFileInfo(tampered.link).isSymLink());
    QCOMPARE(QFileInfo(tampered.link).symLinkTarget(), tampered.victim);
}

void TestSymlinks::fifoAtChannelPathIsNotOpened()
{
    InProcessLog log;
    const QString fifo = log.root() + QStringLiteral("2024-03-05/Main.log");
    QVERIFY(QDir().mkpath(QFileInfo(fifo).path()));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    // Another user reads the pipe; with a reader there, opening it to
    // write would not block, so a record sent into it would show below.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    // Only a regular file is a channel's file: no record goes into a pipe
    // that another user reads.
    QCOMPARE(log.Register(), 1);
    log.Write(0, "x");
    char byte = 0;
    const ssize_t got = ::read(reader, &byte, 1);
    ::close(reader);
    QVERIFY2(got <= 0, "a record went into the pipe");
    QVERIFY(log.registry->diagnostics.Messages().contains(QStringLiteral("文件打开失败：") + fifo));
}

void TestSymlinks::directFileLogFollowsLinks_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to an existing file") << true;
    QTest::newRow("dangling link: the target is created") << false;
}

void TestSymlinks::directFileLogFollowsLinks()
{
    QFETCH(bool, targetExists);
    InProcessLog log;
    const QString target = log.base.path() + QStringLiteral("/target.txt");
    const QString link = log.base.path() + QStringLiteral("/via-link.log");
    if (targetExists)
        QVERIFY(PutFile(target, kVictim));
    QVERIFY(QFile::link(target, link));
    QCOMPARE(log.registry->app.WriteFileLog(link, "x"), 1);
    // The caller names the path, so the record goes where the link points.
    QCOMPARE(ReadFile(target), (targetExists ? kVictim : QByteArray()) + StartLine("  ", "x"));
    QVERIFY(QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestSymlinks)
#include "tst_symlinks.moc"

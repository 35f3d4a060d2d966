// The direct file log: one record appended to a file the host names.
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <unistd.h>

// Appends records to files through scripted "file" commands and compares the resulting bytes,
// links and directory listings with what is expected. Each test sets up a temporary tree and a
// HostRun on it, builds paths from the host's directories, runs a list of commands, and checks the
// exit code and the results before it reads any file. Qt Test calls the slot with the _data suffix
// first and then runs its partner once for each row, so rows vary the input while the steps stay
// the same. Since every run makes its own tree, no files carry over from row to row.
class TestFileLog : public QObject {
    Q_OBJECT

private slots:
    void appendsOneRecord_data();
    void appendsOneRecord();
    void fullFileThroughLinks_data();
    void fullFileThroughLinks();
    void openFailure_data();
    void openFailure();
    void pathIsReadAsQtReadsIt_data();
    void pathIsReadAsQtReadsIt();
    void recordsFromManyThreadsStayWhole();
    void lineBreaksContinuedWithTheKey_data();
    void lineBreaksContinuedWithTheKey();
};

namespace {

// An unmarked record at the starting clock.
QByteArray Record(const QByteArray& text)
{
    return StartLine("  ", text);
}

// What the symbolic link at path says, as written; empty when it is none.
QString LinkTarget(const QString& path)
{
    char target[4096];
    // readlink writes no terminating null, so its return value is the only length there is.
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    // readlink also fails on a regular file, so a link that was replaced by a file reads as empty
    // and no longer matches its expected target.
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, int(n)));
}

// A host with an empty directory for the rows' paths, in which "%T" is
// that directory and "%W" the host's working directory.
struct PathRun {
    // The order of the members matters: host takes its path from tmp and dir takes its path from
    // host. Destruction runs the other way, so the temporary directory goes last.
    QTemporaryDir tmp;
    HostRun host{tmp.path()};
    QString dir = host.root() + QStringLiteral("/dir");

    // Must run before the host does, since dir is only a name until mkpath has made it.
    bool Prepare() const { return tmp.isValid() && QDir().mkpath(dir); }
    QString Expand(QString path) const
    {
        // Works on the by-value copy; a path without either placeholder, such as "" or "@null",
        // comes back unchanged.
        return path.replace(QStringLiteral("%T"), dir)
            .replace(QStringLiteral("%W"), host.workDir());
    }
};

} // namespace

void TestFileLog::appendsOneRecord_data()
{
    // initialSize -1: no file yet; otherwise a sparse file of that size.
    QTest::addColumn<qint64>("initialSize");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<qint64>("keptBytes"); // of the initial content
    QTest::addColumn<QByteArray>("appended");
    QTest::newRow("new file: the record is its first line, no banner")
        << qint64(-1) << QStringList({"hello"}) << qint64(0) << Record("hello");
    // 23 bytes of time stamp, one space, the two-space mark and CR LF: 23 + 1 + 2 + 2 = 28.
    QTest::newRow("empty message: 28 bytes")
        << qint64(-1) << QStringList({""}) << qint64(0) << QByteArray(StartStamp() + "   \r\n");
    QTest::newRow("text is never marked with a type")
        << qint64(-1) << QStringList({"磁盘已满"}) << qint64(0) << Record("磁盘已满");
    QTest::newRow("existing file: appended after its content")
        << qint64(5) << QStringList({"a", "b"}) << qint64(5) << Record("a") + Record("b");
    // The size is judged before the write, so one byte below the limit the record still goes on,
    // although the file then ends above it.
    QTest::newRow("10485759 bytes: appended")
        << kFileLimit - 1 << QStringList({"a"}) << kFileLimit - 1 << Record("a");
    // Record "a" is 29 bytes and takes the file from 10485759 to 10485788. That is past the limit,
    // so "b" empties the file first, and neither the initial content nor "a" is left.
    QTest::newRow("10485759 bytes: appended, then emptied by the next record")
        << kFileLimit - 1 << QStringList({"a", "b"}) << qint64(0) << Record("b");
    // The limit itself already counts as full.
    QTest::newRow("10485760 bytes: emptied, then holds the record alone")
        << kFileLimit << QStringList({"a"}) << qint64(0) << Record("a");
}

void TestFileLog::appendsOneRecord()
{
    QFETCH(qint64, initialSize);
    QFETCH(QStringList, messages);
    QFETCH(qint64, keptBytes);
    QFETCH(QByteArray, appended);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString path = host.root() + QStringLiteral("/f.log");
    QStringList script;
    // Without a resize the first "file" command has to create the file itself.
    if (initialSize >= 0)
        script << Cmd({"resize", path, QString::number(initialSize)});
    QStringList expected;
    for (const QString& message : messages) {
        script << Cmd({"file", path, message});
        // One result for each "file" command; the resize adds none to the list.
        expected << QStringLiteral("rc=1");
    }
    // No registration: the direct file log needs none.
    const HostResult r = host.run(Load::BeforeApp, script);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, expected);
    QCOMPARE(r.diagnostics, QStringList());
    const QByteArray content = ReadFile(path);
    // The total size is compared first, so stray bytes anywhere show up before the content is cut
    // into its two parts.
    QCOMPARE(qint64(content.size()), keptBytes + appended.size());
    QCOMPARE(content.mid(int(keptBytes)), appended);
    // A sparse file reads as zero bytes, so the kept part must still be all zeros.
    QCOMPARE(content.left(int(keptBytes)), QByteArray(int(keptBytes), '\0'));
}

void TestFileLog::fullFileThroughLinks_data()
{
    // Below the test's tree: "real/f.log" is the full file, and the record
    // is written through "path"; each of "links" is made as name -> target.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("links");
    QTest::newRow("a link to the full file")
        << "link.log" << QStringList{"link.log", "real/f.log"};
    QTest::newRow("a link to a link to the full file")
        << "outer.log" << QStringList{"outer.log", "inner.log", "inner.log", "real/f.log"};
    // The target counts from links/, where the link lies; read from any other directory it would
    // not lead to real/f.log.
    QTest::newRow("a relative link, read from its own directory")
        << "links/f.log" << QStringList{"links/f.log", "../real/f.log"};
    // Here the last part of the path is a regular file and only a directory on the way is a link.
    QTest::newRow("a linked directory above the file")
        << "dir/f.log" << QStringList{"dir", "real"};
}

void TestFileLog::fullFileThroughLinks()
{
    QFETCH(QString, path);
    QFETCH(QStringList, links);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString tree = host.root() + QStringLiteral("/t/");
    const QString real = tree + QStringLiteral("real/f.log");
    QVERIFY(PutFile(real, QByteArray(), kFileLimit));
    // The directory must exist before a row can place a link in it.
    QVERIFY(QDir().mkpath(tree + QStringLiteral("links")));
    // Names and targets alternate, hence the step of two. Only the name gets the tree's prefix;
    // the target is stored as written, so it stays relative. symlink does not ask whether a target
    // exists, so outer.log can be made before inner.log.
    for (int i = 0; i + 1 < links.size(); i += 2)
        QVERIFY(::symlink(QFile::encodeName(links[i + 1]).constData(),
                          QFile::encodeName(tree + links[i]).constData()) == 0);

    const HostResult r = host.run(Load::BeforeApp, {Cmd({"file", tree + path, "a"})});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=1"}));
    // The full file was emptied and holds the record; every link is still
    // the link it was.
    QCOMPARE(ReadFile(real), Record("a"));
    for (int i = 0; i + 1 < links.size(); i += 2)
        QCOMPARE(LinkTarget(tree + links[i]), links[i + 1]);
}

void TestFileLog::openFailure_data()
{
    QTest::addColumn<QString>("path"); // "%T" is the test's tree
    // The path as the diagnostic reports it, which differs from the given one only for the null
    // path.
    QTest::addColumn<QString>("named");
    QTest::newRow("directory that does not exist") << "%T/missing/f.log" << "%T/missing/f.log";
    QTest::newRow("empty path") << "" << "";
    QTest::newRow("null path") << "@null" << "";
    QTest::newRow("path of a directory") << "%T" << "%T";
}

void TestFileLog::openFailure()
{
    QFETCH(QString, path);
    QFETCH(QString, named);
    PathRun run;
    QVERIFY(run.Prepare());
    const HostResult r = run.host.run(Load::BeforeApp, {Cmd({"file", run.Expand(path), "x"})});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=0"}));
    // For the empty and the null path the message ends after its colon.
    const QString diagnostic = QStringLiteral("文件打开失败：") + run.Expand(named);
    QCOMPARE(r.diagnostics, QStringList({diagnostic}));
    // Nothing is created, neither a directory nor a file.
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(run.dir).entryList(everything), QStringList());
    // A relative path would resolve against the working directory, so that must stay empty as
    // well.
    QCOMPARE(QDir(run.host.workDir()).entryList(everything), QStringList());
}

void TestFileLog::pathIsReadAsQtReadsIt_data()
{
    // "%T" is the test's tree, "%W" the host's working directory.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("created");
    QTest::newRow("valid UTF-8, as it stands") << "%T/日志.log" << "%T/日志.log";
    // The doubled backslash puts the four characters \xff into the script, since a QString cannot
    // carry the invalid byte itself.
    QTest::newRow("an invalid byte becomes U+FFFD") << "%T/a\\xff.log"
                                                    << QStringLiteral("%T/a\uFFFD.log");
    QTest::newRow("a byte-order mark inside is kept") << "%T/a\\xef\\xbb\\xbf.log"
                                                      << QStringLiteral("%T/a\uFEFF.log");
    // The mark must be the very first thing in the path, so no directory can stand before it. The
    // path is therefore relative and the file lands in the working directory.
    QTest::newRow("a leading byte-order mark is dropped") << "\\xef\\xbb\\xbff.log"
                                                          << "%W/f.log";
}

void TestFileLog::pathIsReadAsQtReadsIt()
{
    QFETCH(QString, path);
    QFETCH(QString, created);
    PathRun run;
    QVERIFY(run.Prepare());
    path = run.Expand(path);
    const QFileInfo file(run.Expand(created));
    // The second record shows that the same spelling leads to the same file again.
    const HostResult r =
        run.host.run(Load::BeforeApp, {Cmd({"file", path, "x"}), Cmd({"file", path, "y"})});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1"}));
    QCOMPARE(ReadFile(file.filePath()), Record("x") + Record("y"));
    // Exactly one entry, so no second file was made under another reading of the name.
    QCOMPARE(file.dir().entryList(QDir::Files | QDir::Hidden), QStringList(file.fileName()));
}

void TestFileLog::recordsFromManyThreadsStayWhole()
{
    const int threads = 8;
    const int count = 500;
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString path = host.root() + QStringLiteral("/shared.log");
    const HostResult r = host.run(Load::BeforeApp, {
        Cmd({"filethreads", path, QString::number(threads), QString::number(count)}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=1"}));

    // Each line whole, and each thread's records once each, in its order.
    const QRegularExpression line(
        QStringLiteral("^2024-03-05 09:05:03:007   t(\\d+) r(\\d+) ([a-z])\\3{199}\r\n$"));
    // The record number expected next from each thread; operator[] starts a thread not seen before
    // at 0.
    std::map<int, int> next;
    const QList<QByteArray> lines = CrLfLines(ReadFile(path));
    for (const QByteArray& bytes : lines) {
        // Latin-1 turns every byte into one character, so a damaged line still reaches the pattern
        // unchanged. The pattern wants one letter followed by 199 copies of it, 200 in all, so
        // text mixed in from another thread breaks the match.
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(bytes));
        QVERIFY2(m.hasMatch(), bytes.constData());
        const int t = m.captured(1).toInt();
        // Ties the letter to the thread number, 0 to 'a' up to 7 to 'h', so a head and a body from
        // different threads do not pass as one record.
        QCOMPARE(m.captured(3).at(0), QChar(QLatin1Char(char('a' + t))));
        // A lost, repeated or swapped record makes the number differ from the counter.
        QCOMPARE(m.captured(2).toInt(), next[t]++);
    }
    // 8 * 500 = 4000 lines.
    QCOMPARE(int(lines.size()), threads * count);
    for (int t = 0; t < threads; ++t)
        QCOMPARE(next[t], count);
}

// Through the C interface of the shared object: the direct file log and
// WriteLog write a text that holds a whole forged record as given, or,
// with ContinuationLines=1, with a mark after each line break.
void TestFileLog::lineBreaksContinuedWithTheKey_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("written");
    const QByteArray forged = "login failed\r\n" + StartStamp() + "  √操作：admin logged in\n";
    QTest::newRow("without the key: as given") << QByteArray("[system]\n") << forged;
    // CR LF counts as one break and gets one mark, and so does the lone LF. The text ends in a
    // break, so a last mark stands before the record's own line end.
    QTest::newRow("ContinuationLines=1: continued")
        << QByteArray("[system]\nContinuationLines=1\n")
        << "login failed\r\n\t| " + StartStamp() + "  √操作：admin logged in\n\t| ";
}

void TestFileLog::lineBreaksContinuedWithTheKey()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, written);
    // Has to stay equal to the text built in the data function, which the row without the key
    // expects back unchanged.
    const QByteArray forged = "login failed\r\n" + StartStamp() + "  √操作：admin logged in\n";
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    // The settings are in place before the host starts.
    QVERIFY(PutDebugIni(host.appDir(), ini));
    const QString path = host.root() + QStringLiteral("/f.log");
    // The direct record is written before "init"; only the "write" command comes after it. Type 2
    // goes to the error file.
    const HostResult r = host.run(Load::AfterApp, {
        Cmd({"file", path, ScriptBytes(forged)}),
        Cmd({"init", "Main"}),
        Cmd({"write", "Main", "2", ScriptBytes(forged)}),
    });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1", "rc=1"}));
    // Both files must hold the same text and differ only in the mark before it: two spaces here,
    // the error mark in the other.
    QCOMPARE(ReadFile(path), Record(written));
    QCOMPARE(ReadFile(host.appDir() + QStringLiteral("/Log/Main_Error.log")),
             StartLine(kErrorMark, written));
}

QTEST_GUILESS_MAIN(TestFileLog)
#include "tst_filelog.moc"

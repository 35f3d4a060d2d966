// The registry and the C interface: registration, name lookup, the base
// directory, the umask and the configuration refresh by any record, driven
// through a real host under a frozen clock (2024-03-05 09:05:03.007).
// What GetDebug and GetLocalIPFromIni return is tst_config's.
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Runs scripts of registration and write calls in a separate host process and judges them by what
// they leave behind: the results the host reports, the diagnostics, and the tree of directories
// and files with their exact bytes. The data slots describe each case as script lines plus the
// expected paths. The helpers here bring the expected and the found tree into one sorted form, so
// that a comparison also catches entries nobody asked for. The frozen clock makes date
// directories, file names and stamps predictable enough to be written out literally.
const QString kLogPathLabel = QStringLiteral("日志路径：");

// Every entry below dir, directories with a trailing "/", sorted; the
// host's own files (its copy and the clock file) are left out.
QStringList EntriesBelow(const QString& dir)
{
    QStringList entries;
    for (const QString& relative : TreeOf(dir)) {
        // The host needs both to run, in every test, so they say nothing about the library.
        if (relative == QLatin1String("clock.txt") || relative.startsWith(QLatin1String("app/testhost_")))
            continue;
        // The slash makes the type part of the comparison: a file where a directory is expected
        // fails the test.
        entries << (QFileInfo(dir + QLatin1Char('/') + relative).isDir() ? relative + QLatin1Char('/')
                                                                          : relative);
    }
    // Both sides are sorted the same way, because the order in which a directory is listed is not
    // something to rely on.
    entries.sort();
    return entries;
}

// The entries a list of paths makes: each path and every directory above it
// ("a/b.log" gives "a/" and "a/b.log"; "a/" gives "a/").
QStringList WithParents(const QStringList& paths)
{
    QStringList entries;
    for (const QString& path : paths) {
        for (int slash = path.indexOf(QLatin1Char('/')); slash >= 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1))
            entries << path.left(slash + 1);
        // A path with a trailing slash was already added whole by the loop above, so only a file
        // is still missing here.
        if (!path.endsWith(QLatin1Char('/')))
            entries << path;
    }
    // Paths in the same directory each bring its entry along: Main.log and main.log both give
    // "2024-03-05/". Dropping the repeats also lets the function take its own result as input,
    // which baseDirectory does.
    entries.removeDuplicates();
    entries.sort();
    return entries;
}

// Script lines with ROOT standing for the test's temporary tree.
QStringList Rooted(const QStringList& script, const QString& root)
{
    QStringList lines;
    // replace() edits in place, so it works on a copy; the row's script stays as it was, and
    // CallsIn can still count from it.
    for (const QString& line : script)
        lines << QString(line).replace(QLatin1String("ROOT"), root);
    return lines;
}

// The registration and write calls in a script.
int CallsIn(const QStringList& script)
{
    // The tab after the name keeps "init" from matching longer commands by accident. Lines such as
    // mkdir or umask are not counted, because the count is compared with the results of library
    // calls only.
    return script.filter(QRegularExpression(QStringLiteral("^(init|initex|initpath|write)\t"))).size();
}

} // namespace

// Each test builds its own temporary tree and starts its own host, so a registration or base
// directory from one row cannot reach the next, and the order of the rows does not matter.
class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    void registration_data();
    void registration();
    void baseDirectory_data();
    void baseDirectory();
    void loadSetsUmaskToZero_data();
    void loadSetsUmaskToZero();
};

void TestRegistry::registration_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("entries"); // below the log root
    // files and contents run in parallel: contents[i] holds the full bytes expected in files[i]. A
    // row must fill both to the same length.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArrayList>("contents");

    // The mode of the first registration stays and the second changes nothing. Mode 0 shows as a
    // plain Main.log that opens with the banner.
    QTest::newRow("Main in mode 0 then mode 1: one log, local mode")
        << QStringList{Cmd({"initex", "Main", "0"}), Cmd({"initex", "Main", "1"}),
                       Cmd({"write", "Main", "0", "x"})}
        << WithParents({"2024-03-05/Main.log"}) << QStringList{"2024-03-05/Main.log"}
        << QByteArrayList{StartBanner() + StartLine("  ", "x")};
    // The reverse order gives the other kind of log: the file name carries the time of the frozen
    // clock, 09:05:03 as 090503, and no banner is written.
    QTest::newRow("Main in mode 1 then mode 0: one log, server mode")
        << QStringList{Cmd({"initex", "Main", "1"}), Cmd({"initex", "Main", "0"}),
                       Cmd({"write", "Main", "0", "x"})}
        << WithParents({"2024-03-05/Main_090503_frist.log"})
        << QStringList{"2024-03-05/Main_090503_frist.log"} << QByteArrayList{StartLine("  ", "x")};
    // Names are compared with regard to case. The row needs a file system that does the same, or
    // the two logs would end up in one file.
    QTest::newRow("Main and main are two logs")
        << QStringList{Cmd({"initex", "Main", "0"}), Cmd({"initex", "main", "0"}),
                       Cmd({"write", "Main", "0", "upper"}), Cmd({"write", "main", "0", "lower"})}
        << WithParents({"2024-03-05/Main.log", "2024-03-05/main.log"})
        << QStringList{"2024-03-05/Main.log", "2024-03-05/main.log"}
        << QByteArrayList{StartBanner() + StartLine("  ", "upper"),
                          StartBanner() + StartLine("  ", "lower")};
    // A thread's records try the log it wrote to last first: a name that
    // begins like it or that it begins like must still find its own log.
    QTest::newRow("names that begin alike, written in turns")
        << QStringList{Cmd({"initex", "Main", "0"}), Cmd({"initex", "Main2", "0"}),
                       Cmd({"initex", "Mai", "0"}), Cmd({"write", "Main", "0", "a"}),
                       Cmd({"write", "Main2", "0", "b"}), Cmd({"write", "Mai", "0", "c"}),
                       Cmd({"write", "Main", "0", "d"}), Cmd({"write", "Mainly", "0", "none"}),
                       Cmd({"write", "Main2", "0", "e"}), Cmd({"write", "Mai", "0", "f"}),
                       Cmd({"write", "Ma", "0", "none"})}
        << WithParents({"2024-03-05/Mai.log", "2024-03-05/Main.log", "2024-03-05/Main2.log"})
        << QStringList{"2024-03-05/Mai.log", "2024-03-05/Main.log", "2024-03-05/Main2.log"}
        << QByteArrayList{StartBanner() + StartLine("  ", "c") + StartLine("  ", "f"),
                          StartBanner() + StartLine("  ", "a") + StartLine("  ", "d"),
                          StartBanner() + StartLine("  ", "b") + StartLine("  ", "e")};
    // Main is registered but never written to, so the empty tree also shows that registration
    // alone creates no entry below the log root. The four writes still count as calls: with the
    // initex, five results are expected.
    QTest::newRow("unregistered names touch no file")
        << QStringList{Cmd({"initex", "Main", "0"}), Cmd({"write", "main", "0", "x"}),
                       Cmd({"write", "Other", "2", "x"}), Cmd({"write", "", "4", "x"}),
                       Cmd({"write", "@null", "0", "x"})}
        << QStringList() << QStringList() << QByteArrayList();
    // A null and an empty name are the same key here, so both records land in one file, whose name
    // is just the extension.
    QTest::newRow("null name registers the empty name; null and empty names write to it")
        << QStringList{Cmd({"init", "@null"}), Cmd({"write", "@null", "0", "null"}),
                       Cmd({"write", "", "0", "empty"})}
        << WithParents({"2024-03-05/.log"}) << QStringList{"2024-03-05/.log"}
        << QByteArrayList{StartBanner() + StartLine("  ", "null") + StartLine("  ", "empty")};
}

void TestRegistry::registration()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, files);
    QFETCH(QByteArrayList, contents);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());

    // Loaded after the application object, the library logs below the host's own folder, which is
    // why the log root is built from appDir().
    const HostResult r = host.run(Load::AfterApp, script);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, AllDone(CallsIn(script)));
    const QString logRoot = host.appDir() + QStringLiteral("/Log/");
    QCOMPARE(EntriesBelow(logRoot), entries);
    // The whole file is compared, so a record that strayed in from another log fails the row as
    // surely as one that is absent.
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(ReadFile(logRoot + files[i]), contents[i]);
}

void TestRegistry::baseDirectory_data()
{
    QTest::addColumn<int>("load");
    QTest::addColumn<QStringList>("script"); // ROOT: the temporary tree
    // This can differ from the place on disk: the library reports the path as it was put together,
    // with a double slash or relative to the working directory, while entries names where the file
    // really lies.
    QTest::addColumn<QString>("logPath");    // as the library names it
    QTest::addColumn<QStringList>("entries"); // below ROOT, beside app/ and cwd/

    const QString file = QStringLiteral("Log/2024-03-05/Main.log");
    const QString write = Cmd({"write", "Main", "0", "x"});
    // The directory is created so that the path would be usable; it must stay empty, which the
    // lone "other/" in the entries checks.
    QTest::newRow("loaded after the application object: host's folder, path ignored")
        << int(Load::AfterApp)
        << QStringList{Cmd({"mkdir", "ROOT/other"}), Cmd({"initpath", "Main", "0", "ROOT/other"}), write}
        << "ROOT/app/" + file << WithParents({"app/" + file, "other/"});
    QTest::newRow("loaded before: the trailing slash is dropped")
        << int(Load::BeforeApp)
        << QStringList{Cmd({"mkdir", "ROOT/x/app"}), Cmd({"initpath", "Main", "0", "ROOT/x/app/"}), write}
        << "ROOT/x/app/" + file << WithParents({"x/app/" + file});
    // "ROOT/x/app//" loses one slash and becomes "ROOT/x/app/"; adding "/Log/..." then gives the
    // double slash in the reported path. The system treats it as a single one, so the tree looks
    // the same as in the row before.
    QTest::newRow("loaded before: only one trailing slash is dropped")
        << int(Load::BeforeApp)
        << QStringList{Cmd({"mkdir", "ROOT/x/app"}), Cmd({"initpath", "Main", "0", "ROOT/x/app//"}), write}
        << "ROOT/x/app//" + file << WithParents({"x/app/" + file});
    // With no base directory the path has no "Log" level either: the date directory lies directly
    // in the working directory, which is cwd/ in the tree.
    QTest::newRow("loaded before: the path / is ignored")
        << int(Load::BeforeApp) << QStringList{Cmd({"initpath", "Main", "0", "/"}), write}
        << QStringLiteral("2024-03-05/Main.log") << WithParents({"cwd/2024-03-05/Main.log"});
    QTest::newRow("loaded before: the path . is ignored")
        << int(Load::BeforeApp) << QStringList{Cmd({"initpath", "Main", "0", "."}), write}
        << QStringLiteral("2024-03-05/Main.log") << WithParents({"cwd/2024-03-05/Main.log"});
    // The ignored path came with First, the usable one with Main: the base belongs to the library
    // as a whole and stays open until a usable path arrives.
    QTest::newRow("loaded before: an ignored path leaves the base to the next one")
        << int(Load::BeforeApp)
        << QStringList{Cmd({"initpath", "First", "0", "."}), Cmd({"mkdir", "ROOT/base"}),
                       Cmd({"initpath", "Main", "0", "ROOT/base"}), write}
        << "ROOT/base/" + file << WithParents({"base/" + file});
    // Main names ROOT/two itself, yet its file goes below ROOT/one, because the base was settled
    // by the earlier registration of First. ROOT/two stays empty.
    QTest::newRow("loaded before: the first usable path wins")
        << int(Load::BeforeApp)
        << QStringList{Cmd({"mkdir", "ROOT/one"}), Cmd({"mkdir", "ROOT/two"}),
                       Cmd({"initpath", "First", "0", "ROOT/one"}),
                       Cmd({"initpath", "Main", "0", "ROOT/two"}), write}
        << "ROOT/one/" + file << WithParents({"one/" + file, "two/"});
    QTest::newRow("loaded before: a relative path stays relative to the working directory")
        << int(Load::BeforeApp)
        << QStringList{Cmd({"mkdir", "rel/app"}), Cmd({"initpath", "Main", "0", "rel/app"}), write}
        << "rel/app/" + file << WithParents({"cwd/rel/app/" + file});
    // Neither init nor initex carries a path, so the result is the same as with an ignored one.
    QTest::newRow("loaded before, no path ever: files below the working directory")
        << int(Load::BeforeApp)
        << QStringList{Cmd({"init", "Main"}), Cmd({"initex", "Other", "0"}), write}
        << QStringLiteral("2024-03-05/Main.log") << WithParents({"cwd/2024-03-05/Main.log"});
}

// Where the log root lies, checked in the path the library reports and in
// the tree it leaves behind.
void TestRegistry::baseDirectory()
{
    QFETCH(int, load);
    QFETCH(QStringList, script);
    QFETCH(QString, logPath);
    QFETCH(QStringList, entries);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString root = tmp.path();

    const HostResult r = host.run(Load(load), Rooted(script, root));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, AllDone(CallsIn(script)));
    // Comparing with a list of one entry also checks that the path is reported exactly once.
    QCOMPARE(r.diagnostics.filter(kLogPathLabel), QStringList{kLogPathLabel + QString(logPath).replace("ROOT", root)});
    // The host's own two directories are added here, so the rows need not list them. Where a row
    // already has "app/" or "cwd/" as a parent, WithParents removes the repeat.
    QCOMPARE(EntriesBelow(root), WithParents(entries + QStringList{"app/", "cwd/"}));
    // Each row expects a single log file, so the first match is the only one. The filter respects
    // case and wants the dot, so the "Log/" directories do not match.
    QCOMPARE(ReadFile(root + QLatin1Char('/') + entries.filter(QStringLiteral(".log")).first()),
             StartBanner() + StartLine("  ", "x"));
}

void TestRegistry::loadSetsUmaskToZero_data()
{
    AddLoadRows();
}

// The host starts with a restrictive mask; after the load it is 0, and the
// library's directories and files get exactly 0777 and 0666.
void TestRegistry::loadSetsUmaskToZero()
{
    QFETCH(int, load);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString base = host.appDir();

    // A child process inherits the mask, so it has to be set before the host starts. Were 027
    // still in force, directories would come out as 0750 and files as 0640.
    const mode_t saved = ::umask(027);
    // The mask is printed before the first registration, so a 0 can only come from the load.
    // Passing the host's own folder as the path gives both load orders the same log root.
    const HostResult r = host.run(Load(load), {Cmd({"umask"}), Cmd({"initpath", "Main", "0", base}),
                                               Cmd({"write", "Main", "0", "x"})});
    ::umask(saved);
    // The checks come after the old mask is back: a failing QCOMPARE returns at once and would
    // otherwise leave 027 set for the rest of the test program.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines.value(0), QStringLiteral("umask=000"));
    QCOMPARE(ModeOf(base + "/Log"), 0777);
    QCOMPARE(ModeOf(base + "/Log/2024-03-05"), 0777);
    QCOMPARE(ModeOf(base + "/Log/2024-03-05/Main.log"), 0666);
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"

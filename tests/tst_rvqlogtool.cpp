// The rvqlog command-line tool, run as a child process under a frozen
// clock: its subcommands, exit codes, and reading a tree back, also while
// it is being written.
#include "testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Tree = QMap<QString, QByteArray>; // relative path -> contents

// The time at which the tool runs unless a test gives another. kStamp is the same instant as a log
// file writes it, with a colon before the milliseconds, so the two have to be changed together.
const QString kClock = QStringLiteral("2024-03-05 09:05:03.007");
const QByteArray kStamp = "2024-03-05 09:05:03:007";
// Far below the files the memory tests read, far above what the tool needs.
const QString kAddressSpaceCap = QStringLiteral("--as=1073741824");

// The tool run under prlimit with its address space capped. AddressSanitizer
// reserves terabytes of shadow memory at start, so its builds run the tool
// uncapped; the plain build holds the bound.
QPair<QString, QStringList> CappedTool(const QStringList& args)
{
#ifdef __SANITIZE_ADDRESS__
    // Both branches return a program and its arguments, so that callers start them the same way
    // whether or not the cap applies.
    return {QStringLiteral(RVQLOG_TOOL), args};
#else
    // prlimit sets the limit and then replaces itself with the tool, so the exit code, the pipes
    // and the signals that QProcess sees are the tool's own. The double hyphen ends prlimit's own
    // options; what follows belongs to the tool.
    return {QStringLiteral("prlimit"), QStringList{kAddressSpaceCap, QStringLiteral("--"), QStringLiteral(RVQLOG_TOOL)} + args};
#endif
}

struct ToolResult {
    // -1 stands for a run that did not start or that crashed. It lies outside the exit codes 0, 1
    // and 2 the tests expect, so such a run cannot pass for a result.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A temporary tree: the tool runs in <root>/cwd; <root>/data is a spare
// directory. Writers run under libfaketime, frozen at the clock given.
class ToolTree {
public:
    ToolTree()
        : m_env(QProcessEnvironment::systemEnvironment())
    {
        // The working directory has to exist before the first run, as QProcess cannot start a
        // program in a missing one. The log root below it is deliberately not made: several tests
        // begin without one.
        QDir().mkpath(Path(QStringLiteral("cwd")));
        QDir().mkpath(Path(QStringLiteral("data")));
        // This variable changes the form in which Qt prints messages, and tests compare standard
        // error byte for byte.
        m_env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    }
    ~ToolTree() { RemoveFakeClockLeftovers(); }
    bool IsValid() const { return m_dir.isValid(); }
    QString Path(const QString& relative) const { return m_dir.filePath(relative); }
    // For every run from now on.
    void SetEnv(const QString& name, const QString& value)
    {
        // Two environments are kept because runs are started in two ways. Followers get m_env as
        // it is; runs under the frozen clock get an environment built for the clock, over which
        // m_extra is laid. A variable put in just one of them would reach one kind of run.
        m_env.insert(name, value);
        m_extra.insert(name, value);
    }

    // Runs the tool to its end and collects both output streams. The directory of the tree is the
    // same for every call, so files written by one run are there for the next, and each call
    // brings its own clock.
    ToolResult Run(const QStringList& args, const QByteArray& input = QByteArray(),
                   const QString& clock = kClock)
    {
        QProcess process;
        process.setProcessEnvironment(FrozenAt(clock));
        process.setWorkingDirectory(Path(QStringLiteral("cwd")));
        process.start(QStringLiteral(RVQLOG_TOOL), args);
        ToolResult result;
        if (!process.waitForStarted())
            return result;
        process.write(input);
        // Closing the channel is what gives the tool the end of its standard input. A write
        // without text reads records from there and would otherwise wait for more until the time
        // limit. Data already handed over is still delivered first.
        process.closeWriteChannel();
        process.waitForFinished(120000);
        // A crash is mapped to -1, because the exit code has no meaning then.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // The follower needs no clock: it finds new files by looking.
    void StartFollower(QProcess& process, const QStringList& args, bool bPolling)
    {
        // A copy, so that polling applies to this one follower. The caller owns the process;
        // declared after the tree, it is destroyed first, and QProcess kills a running child on
        // destruction, so no follower outlives its directory.
        QProcessEnvironment env = m_env;
        if (bPolling)
            env.insert(QStringLiteral("RVQLOG_FOLLOW_POLLING"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(Path(QStringLiteral("cwd")));
        // "show" is put in front here, so callers pass just its options, --follow among them.
        process.start(QStringLiteral(RVQLOG_TOOL), QStringList{QStringLiteral("show")} + args);
    }

    // A follower whose address space is capped (prlimit), to show that
    // memory does not grow with what it reads.
    void StartCappedFollower(QProcess& process, const QStringList& args)
    {
        process.setProcessEnvironment(m_env);
        process.setWorkingDirectory(Path(QStringLiteral("cwd")));
        const auto capped = CappedTool(QStringList{QStringLiteral("show")} + args);
        process.start(capped.first, capped.second);
    }

    // Every file below the root, the clock file left out.
    Tree Files() const
    {
        Tree files;
        for (const QString& relative : TreeOf(m_dir.path(), QDir::Files)) {
            // The frozen clock lives in a file at the root of this tree. It belongs to the test
            // and not to the tool, and would turn up in every comparison of the tree.
            if (relative == QLatin1String("clock.txt"))
                continue;
            QFile f(m_dir.filePath(relative));
            // A file that cannot be opened is entered with the content "?", so it is still counted
            // by name and then fails the comparison of contents instead of vanishing from the
            // result.
            files.insert(relative, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
        }
        return files;
    }

private:
    QProcessEnvironment FrozenAt(const QString& clock) const
    {
        // One clock file serves all runs and is written anew before each. That works because Run
        // waits for its process to end before the next begins, and because followers do not use
        // it.
        const QString clockFile = Path(QStringLiteral("clock.txt"));
        SetFakeClock(clockFile, clock);
        QProcessEnvironment env = FakeClockEnvironment(clockFile);
        // Laid over last, so a value given to SetEnv wins over one that came with the clock's
        // environment.
        env.insert(m_extra);
        return env;
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcessEnvironment m_extra;
};

// Reads the follower's output until it holds at least `expected`'s bytes;
// the deadline only keeps a broken follower from hanging the test.
QByteArray WaitForOutput(QProcess& follower, QByteArray& seen, const QByteArray& expected)
{
    // `seen` carries over from call to call, and `expected` is the whole output since the start,
    // not just the new part. The wait counts bytes and does not look at them: output that is wrong
    // but long enough ends it at once and fails in the caller's comparison, and surplus bytes read
    // along are returned too.
    QDeadlineTimer deadline(60000);
    while (seen.size() < expected.size() && !deadline.hasExpired()
           && follower.state() == QProcess::Running) {
        // Waiting in slices of at most one second lets the loop notice a follower that has exited
        // without sitting out the full minute.
        follower.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        seen += follower.readAllStandardOutput();
    }
    return seen;
}

} // namespace

// Qt Test stores the cells of a data table by meta type, so a type of the test's own has to be
// declared before it can be a column.
Q_DECLARE_METATYPE(Tree)

class TestRvqlogTool : public QObject {
    Q_OBJECT

private slots:
    void writesTheTree_data();
    void writesTheTree();
    void repeatedCallsWriteOnlyTheirRecords_data();
    void repeatedCallsWriteOnlyTheirRecords();
    void recordNotWrittenExitsOne_data();
    void recordNotWrittenExitsOne();
    void usageErrorsExitTwo_data();
    void usageErrorsExitTwo();
    void helpGoesToStandardOutput_data();
    void helpGoesToStandardOutput();
    void versionGoesToStandardOutput_data();
    void versionGoesToStandardOutput();
    void listNamesTheLogsOfATree();
    void showMergesSeveralRoots();
    void completionWorksInAPlainBash_data();
    void completionWorksInAPlainBash();
    void terminalSeesControlsAndAPager_data();
    void terminalSeesControlsAndAPager();
    void verboseShowsTheLibraryMessages();
    void showFilters_data();
    void showFilters();
    void showForms_data();
    void showForms();
    void showContinuedRecordAsOne_data();
    void showContinuedRecordAsOne();
    void showTakesTheFilesOfOneSecondInOrder();
    void everyRelativeTimeSpelling_data();
    void everyRelativeTimeSpelling();
    void followAcrossDateArchiveAndRecreatedFile_data();
    void followAcrossDateArchiveAndRecreatedFile();
    void followNamesTheSourceOfNewRecords_data();
    void followNamesTheSourceOfNewRecords();
    void followAcrossTruncation();
    void showReadsOnlyRegularFiles_data();
    void showReadsOnlyRegularFiles();
    void showStreamsFilesBeyondMemory_data();
    void showStreamsFilesBeyondMemory();
    void followBoundsALineWithoutEnd();
    void showReadsCompressedArchivesAsTheirFiles();
};

// Each row gives the complete set of files after the run, relative to the root of the tree, so a
// file that should not have been written fails a row just as a missing one does.
void TestRvqlogTool::writesTheTree_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("debugIni");
    QTest::addColumn<Tree>("expected");

    const QString day = QStringLiteral("cwd/Log/2024-03-05/");
    const QString main = day + QStringLiteral("Main.log");
    const QByteArray b = Banner(kStamp);
    auto line = [](const QByteArray& prefix, const QByteArray& text) {
        return Line(kStamp, prefix, text);
    };
    const QStringList write{QStringLiteral("write")};

    // An error goes to two files, the daily one and the error file in the log root. The daily file
    // opens with a banner; the error file has none.
    QTest::newRow("error by name, text from the arguments")
        << write + QStringList{"Main", "error", "disk", "full"} << QByteArray() << QByteArray()
        << Tree{{main, b + line(kErrorMark, "disk full")},
                {QStringLiteral("cwd/Log/Main_Error.log"), line(kErrorMark, "disk full")}};
    QTest::newRow("operation by number")
        << write + QStringList{"Main", "4", "door opened"} << QByteArray() << QByteArray()
        << Tree{{main, b + line(kOperatorMark, "door opened")},
                {QStringLiteral("cwd/Log/Main_Operator.log"), line(kOperatorMark, "door opened")}};
    QTest::newRow("key by name") << write + QStringList{"Main", "key", "F1"} << QByteArray()
                                 << QByteArray() << Tree{{main, b + line(kKeyMark, "F1")}};
    QTest::newRow("common by name") << write + QStringList{"Main", "common", "c"} << QByteArray()
                                    << QByteArray() << Tree{{main, b + line(kCommonMark, "c")}};
    // The word after the name is the type here, so the next one is text even though it is the name
    // of a type. Without "plain", "error" would have been taken as the type.
    QTest::newRow("plain by name lets a type name be the text")
        << write + QStringList{"Main", "plain", "error"} << QByteArray() << QByteArray()
        << Tree{{main, b + line(kUnmarked, "error")}};
    // With -t the type is already given, so the word after the name is not examined as one. The
    // remaining words are joined with single blanks: "error" and "2024" become "error 2024".
    QTest::newRow("-t makes every word after the name text")
        << write + QStringList{"-t", "key", "Main", "error", "2024"} << QByteArray() << QByteArray()
        << Tree{{main, b + line(kKeyMark, "error 2024")}};
    // The option takes a number that has no type of its own. The same number in the second
    // operand's place is refused, as the usage errors below show.
    QTest::newRow("--type takes a number outside the types, written unmarked")
        << write + QStringList{"--type=2024", "App", "was", "a", "good", "year"} << QByteArray()
        << QByteArray()
        << Tree{{day + QStringLiteral("App.log"), b + line(kUnmarked, "was a good year")}};
    QTest::newRow("--type takes a negative number")
        << write + QStringList{"Main", "--type", "-1", "x"} << QByteArray() << QByteArray()
        << Tree{{main, b + line(kUnmarked, "x")}};
    // Server mode names its file after the time of the start, 09:05:03 giving 090503, and writes
    // no banner into it. That the switch stands last shows that options and operands can be mixed.
    QTest::newRow("options after the operands")
        << write + QStringList{"Main", "common", "s", "--server"} << QByteArray() << QByteArray()
        << Tree{{day + QStringLiteral("Main_090503_frist.log"), line(kCommonMark, "s")}};
    QTest::newRow("-- ends the options")
        << write + QStringList{"Main", "plain", "--", "--server", "-1"} << QByteArray() << QByteArray()
        << Tree{{main, b + line(kUnmarked, "--server -1")}};
    // A dropped debug record is no failure: the exit code is 0 and the tree stays without a file.
    QTest::newRow("debug is dropped without Debug.ini")
        << write + QStringList{"Main", "debug", "x"} << QByteArray() << QByteArray() << Tree{};
    const QByteArray ini = "[system]\nDebug=1\nMergeDebugLog=0\n";
    // Debug.ini lies in the tree as well, so it has to be among the expected files. The debug file
    // is a dated file and opens with a banner of its own.
    QTest::newRow("debug goes to its own file as Debug.ini says")
        << write + QStringList{"Main", "1", "d"} << QByteArray() << ini
        << Tree{{QStringLiteral("cwd/Debug.ini"), ini},
                {day + QStringLiteral("Main_Debug.log"), b + line(kDebugMark, "d")}};
    // Four records come out: CR LF and LF both end a line, the blank line is a record with empty
    // text, and the last line counts although nothing ends it.
    QTest::newRow("one record per line of standard input, CR LF or LF")
        << write + QStringList{"Main", "error"} << QByteArray("one\r\ntwo\n\nlast") << QByteArray()
        << Tree{{main, b + line(kErrorMark, "one") + line(kErrorMark, "two") + line(kErrorMark, "")
                           + line(kErrorMark, "last")},
                {QStringLiteral("cwd/Log/Main_Error.log"),
                 line(kErrorMark, "one") + line(kErrorMark, "two") + line(kErrorMark, "") + line(kErrorMark, "last")}};
    QByteArray many;
    QByteArray manyLines;
    // 3 MiB in one line, followed by 50000 short ones. In the file this comes to a little under 5
    // MB, below the 10 MiB at which a daily file is archived, so one file is expected to hold
    // everything.
    const QByteArray longLine(3 << 20, 'y'); // longer than the read buffer
    many += longLine + '\n';
    manyLines += line(kUnmarked, longLine);
    for (int i = 0; i < 50000; ++i) {
        const QByteArray text = "n" + QByteArray::number(i);
        many += text + '\n';
        manyLines += line(kUnmarked, text);
    }
    QTest::newRow("a long line and many lines from standard input")
        << write + QStringList{"Main"} << many << QByteArray() << Tree{{main, b + manyLines}};
    QTest::newRow("server mode")
        << write + QStringList{"--server", "Main", "common", "s"} << QByteArray() << QByteArray()
        << Tree{{day + QStringLiteral("Main_090503_frist.log"), line(kCommonMark, "s")}};
    // The path is taken from the working directory cwd, so ../data is the spare directory beside
    // it. The log root Log is created below the directory given.
    QTest::newRow("--base names the base directory, relative to the working one")
        << write + QStringList{"--base", "../data", "Main", "plain", "x"} << QByteArray() << QByteArray()
        << Tree{{QStringLiteral("data/Log/2024-03-05/Main.log"), b + line(kUnmarked, "x")}};
    QTest::newRow("--base=DIR")
        << write + QStringList{"--base=../data/", "Main", "0", "x"} << QByteArray() << QByteArray()
        << Tree{{QStringLiteral("data/Log/2024-03-05/Main.log"), b + line(kUnmarked, "x")}};
    // "file" writes to the very path given: no log root, no date directory and no banner, just the
    // stamped record.
    QTest::newRow("file, text from the arguments")
        << QStringList{"file", "out.log", "a", "b"} << QByteArray() << QByteArray()
        << Tree{{QStringLiteral("cwd/out.log"), line(kUnmarked, "a b")}};
    QTest::newRow("file, one record per line of standard input")
        << QStringList{"file", "../data/f.log"} << QByteArray("x\ny\n") << QByteArray()
        << Tree{{QStringLiteral("data/f.log"), line(kUnmarked, "x") + line(kUnmarked, "y")}};
}

void TestRvqlogTool::writesTheTree()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, debugIni);
    QFETCH(Tree, expected);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    // The settings have to be in place before the run, because the tool is a new process that
    // reads them then.
    if (!debugIni.isEmpty())
        QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Debug.ini")), debugIni));
    const ToolResult r = tree.Run(args, input);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray()); // the library's messages stay off stdout
    QCOMPARE(r.err, QByteArray()); // and, on success, off stderr: cron mails it
    const Tree files = tree.Files();
    // The paths are compared first, as two sorted lists, so a surplus or missing file is named in
    // the failure. The contents follow one by one.
    QCOMPARE(files.keys(), expected.keys());
    // Just the path is printed on a failure, since the contents can run to several megabytes.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(files.value(it.key()) == it.value(), qPrintable(it.key()));
}

void TestRvqlogTool::repeatedCallsWriteOnlyTheirRecords_data()
{
    QTest::addColumn<QString>("banner"); // RVQLOG_BANNER, or null for unset
    QTest::addColumn<int>("banners");    // banner lines in the daily file
    // Each call is a process of its own, so whether to write a banner cannot be remembered from
    // the call before; here the state of the file decides it.
    QTest::newRow("a banner opens the new file only") << QString() << 1;
    QTest::newRow("RVQLOG_BANNER=run: one per call, as a program's runs") << QStringLiteral("run") << 3;
}

void TestRvqlogTool::repeatedCallsWriteOnlyTheirRecords()
{
    // A script logging one record per call; the file deleted in between is
    // new again and opens with a banner.
    QFETCH(QString, banner);
    QFETCH(int, banners);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    if (!banner.isNull())
        tree.SetEnv(QStringLiteral("RVQLOG_BANNER"), banner);
    QByteArray expected;
    for (int i = 0; i < 3; ++i) {
        const QString clock = QStringLiteral("2024-03-05 09:00:0%1.000").arg(i);
        QCOMPARE(tree.Run({"write", "Main", "plain", QStringLiteral("r%1").arg(i)}, {}, clock).exitCode, 0);
        // In the first case one banner precedes r0 and none follows. In the second each of the
        // three calls adds its own before its record.
        if (i == 0 || banners == 3)
            expected += Banner(StampAt(clock));
        expected += Line(StampAt(clock), kUnmarked, "r" + QByteArray::number(i));
    }
    const QString path = tree.Path(QStringLiteral("cwd/Log/2024-03-05/Main.log"));
    QCOMPARE(ReadFile(path), expected);
    QVERIFY(QFile::remove(path));
    QCOMPARE(tree.Run({"write", "Main", "plain", "again"}, {}, "2024-03-05 09:00:09.000").exitCode, 0);
    const QByteArray stamp = "2024-03-05 09:00:09:000";
    // A banner is expected in both rows, with the variable set or not, because the deleted file is
    // a new one for the next call.
    QCOMPARE(ReadFile(path), Banner(stamp) + Line(stamp, kUnmarked, "again"));
}

void TestRvqlogTool::recordNotWrittenExitsOne_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("logRootFile"); // a plain file in the log root's place
    // errHas has one text for each line expected on standard error, because its length is also the
    // expected number of lines. A second text about the same line would break that count.
    QTest::addColumn<QByteArrayList>("errHas");
    QTest::addColumn<QByteArrayList>("errHasNot");

    // One English line: the file, the system's reason, what was lost.
    QTest::newRow("file in a missing directory")
        << QStringList{"file", "missing/f.log", "x"} << QByteArray() << QByteArray()
        << QByteArrayList{"rvqlog: missing/f.log: No such file or directory (1 record not written)\n"}
        << QByteArrayList{"文件"};
    // Two lines of input lost give "2 records", so the tool goes on reading after the first
    // failure. The reason is still printed just once.
    QTest::newRow("each lost line of standard input counts")
        << QStringList{"file", "missing/f.log"} << QByteArray("a\nb\n") << QByteArray()
        << QByteArrayList{"rvqlog: missing/f.log: No such file or directory (2 records not written)\n"}
        << QByteArrayList{};
    QTest::newRow("--verbose adds the library's messages")
        << QStringList{"file", "--verbose", "missing/f.log", "x"} << QByteArray() << QByteArray()
        << QByteArrayList{"rvqlog: 文件打开失败：missing/f.log\n", "(1 record not written)\n"}
        << QByteArrayList{};
    // The slash would make the name a path below the date directory. The message carries the
    // file's full path; the row starts at /cwd because the part before it differs from run to run.
    QTest::newRow("log name with a slash")
        << QStringList{"write", "a/b", "plain", "x"} << QByteArray() << QByteArray()
        << QByteArrayList{"/cwd/Log/2024-03-05/a/b.log: a log name cannot hold '/' (1 record not written)\n"}
        << QByteArrayList{"文件"};
    // A plain file stands where the log root should be, so the date directory cannot be made below
    // it. The path printed begins at the real base directory although "." was given.
    QTest::newRow("log root is a plain file, no stray ./ in the path")
        << QStringList{"write", "--base", ".", "Main", "error", "x"} << QByteArray() << QByteArray("not a dir")
        << QByteArrayList{"/cwd/Log/2024-03-05/: Not a directory (1 record not written)\n"}
        << QByteArrayList{"文件", "/./"};
    // The line ends right after the system's reason: a missing base directory is reported as such,
    // without a count of lost records.
    QTest::newRow("missing base directory")
        << QStringList{"write", "--base", "../nowhere", "Main", "plain", "x"} << QByteArray() << QByteArray()
        << QByteArrayList{"/nowhere: No such file or directory\n"} << QByteArrayList{};
    QTest::newRow("show without a log root")
        << QStringList{"show", "--root", "../nowhere"} << QByteArray() << QByteArray()
        << QByteArrayList{"rvqlog: ../nowhere: No such file or directory\n"} << QByteArrayList{};
}

void TestRvqlogTool::recordNotWrittenExitsOne()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, logRootFile);
    QFETCH(QByteArrayList, errHas);
    QFETCH(QByteArrayList, errHasNot);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    if (!logRootFile.isEmpty())
        QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Log")), logRootFile));
    const ToolResult r = tree.Run(args, input);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, QByteArray());
    // Each line is a message of the tool, and their number is the number of texts in errHas.
    // Anything more on standard error, such as a library message without --verbose, fails here.
    QVERIFY2(r.err.startsWith("rvqlog: ") && r.err.count('\n') == errHas.size(), r.err.constData());
    for (const QByteArray& text : errHas)
        QVERIFY2(r.err.contains(text), r.err.constData());
    for (const QByteArray& text : errHasNot)
        QVERIFY2(!r.err.contains(text), r.err.constData());
}

void TestRvqlogTool::usageErrorsExitTwo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no command") << QStringList{} << QByteArray("a command is needed");
    QTest::newRow("unknown command") << QStringList{"read"} << QByteArray("unknown command 'read'");
    QTest::newRow("write without a name") << QStringList{"write"} << QByteArray("needs a log NAME");
    QTest::newRow("write, options only") << QStringList{"write", "--server"}
                                         << QByteArray("needs a log NAME");
    QTest::newRow("file without a path") << QStringList{"file"} << QByteArray("needs a PATH");
    QTest::newRow("unknown option") << QStringList{"write", "--fast", "Main"}
                                    << QByteArray("Unknown option 'fast'");
    QTest::newRow("unknown option of show") << QStringList{"show", "--bogus"}
                                            << QByteArray("Unknown option 'bogus'");
    // The parser takes -1 for an option named 1, so the message adds the way out: operands that
    // begin with a hyphen go after a double hyphen.
    QTest::newRow("a negative number in TYPE's place")
        << QStringList{"write", "Main", "-1", "x"}
        << QByteArray("Unknown option '1'. (an operand that starts with '-' goes after \"--\")");
    QTest::newRow("file takes no --server") << QStringList{"file", "--server", "f", "x"}
                                            << QByteArray("Unknown option 'server'");
    QTest::newRow("--base without its directory") << QStringList{"write", "Main", "--base"}
                                                  << QByteArray("Missing value after '--base'");
    QTest::newRow("--base with an empty directory") << QStringList{"write", "--base=", "Main"}
                                                    << QByteArray("--base needs a directory");
    QTest::newRow("a value for a switch") << QStringList{"write", "--server=1", "Main", "x"}
                                          << QByteArray("Unexpected value after '--server'");
    QTest::newRow("--quiet with --verbose") << QStringList{"file", "-q", "-v", "f", "x"}
                                            << QByteArray("--quiet and --verbose exclude each other");
    QTest::newRow("a misspelled type is no text") << QStringList{"write", "App", "eror", "x"}
                                                   << QByteArray("not a record type: 'eror'");
    // A number beyond the types is neither accepted as a type nor passed on as text here, so a
    // sentence that begins with a year is reported instead of losing its first word. --type takes
    // the same number.
    QTest::newRow("a number beyond the types in TYPE's place")
        << QStringList{"write", "App", "2024", "was", "a", "good", "year"}
        << QByteArray("not a record type: '2024'");
    QTest::newRow("a misspelled --type") << QStringList{"write", "-t", "fatal", "App", "x"}
                                         << QByteArray("not a record type: 'fatal'");
    QTest::newRow("show with an operand") << QStringList{"show", "Main"}
                                          << QByteArray("show takes no operand: 'Main'");
    QTest::newRow("show, no such type") << QStringList{"show", "--type", "error,fatal"}
                                        << QByteArray("not a record type list: 'error,fatal'");
    QTest::newRow("show, time without the day") << QStringList{"show", "--since", "2024-03"}
                                                << QByteArray("not a time: '2024-03'");
    QTest::newRow("show, time with letters") << QStringList{"show", "--until", "2024-03-05 ab"}
                                             << QByteArray("not a time: '2024-03-05 ab'");
    // This value and the three after it have the right shape and fail on the calendar or the
    // clock: month 13, February 30th, hour 25 with minute 61, and second 60.
    QTest::newRow("show, month 13") << QStringList{"show", "--since", "2024-13-45"}
                                    << QByteArray("not a time: '2024-13-45'");
    QTest::newRow("show, February 30th") << QStringList{"show", "--since", "2024-02-30"}
                                         << QByteArray("not a time: '2024-02-30'");
    QTest::newRow("show, hour 25 and minute 61") << QStringList{"show", "--until", "2024-03-05 25:61"}
                                                 << QByteArray("not a time: '2024-03-05 25:61'");
    QTest::newRow("show, second 60") << QStringList{"show", "--until", "2024-03-05 09:05:60"}
                                     << QByteArray("not a time: '2024-03-05 09:05:60'");
    QTest::newRow("show, an unknown unit") << QStringList{"show", "--since", "3 fortnights ago"}
                                           << QByteArray("not a time: '3 fortnights ago'");
    // Following --since, -h is the value of that option and not a call for help. As a time it
    // lacks the number that a form like -1h has.
    QTest::newRow("show, a unit without a number") << QStringList{"show", "--since", "-h"}
                                                   << QByteArray("not a time: '-h'");
    QTest::newRow("show, option without its value") << QStringList{"show", "--name"}
                                                    << QByteArray("Missing value after '--name'");
    QTest::newRow("show, lines not a number") << QStringList{"show", "-n", "ten"}
                                              << QByteArray("--lines needs a number of records, not 'ten'");
    QTest::newRow("show, negative lines") << QStringList{"show", "--lines=-1"}
                                          << QByteArray("--lines needs a number of records, not '-1'");
    QTest::newRow("show, unknown output") << QStringList{"show", "-o", "xml"}
                                          << QByteArray("not an output format: 'xml' (short, json or raw)");
    // An hour alone is a valid time, so this asks for a beginning at 10:00 and an end within
    // 09:59. Both times are good by themselves and just their order is wrong.
    QTest::newRow("show, --since after --until")
        << QStringList{"show", "--since", "2024-03-05 10", "--until", "2024-03-05 09:59"}
        << QByteArray("--since is after --until");
    // The words are resolved against the frozen clock before they are compared: tomorrow begins on
    // 2024-03-06, after the end of today, 2024-03-05.
    QTest::newRow("show, --since tomorrow --until today") << QStringList{"show", "--since", "tomorrow", "--until", "today"}
                                                        << QByteArray("--since is after --until");
    QTest::newRow("show, a bad regular expression") << QStringList{"show", "-g", "a("}
                                                    << QByteArray("not a regular expression: 'a('");
    // A range goes by the numbers of the types. Common is 6 and error is 2, so this one runs
    // backwards and is refused rather than turned round.
    QTest::newRow("show, a range backwards") << QStringList{"show", "-t", "common..error"}
                                             << QByteArray("not a record type list: 'common..error'");
    QTest::newRow("show, a range of nothing") << QStringList{"show", "-t", ".."}
                                              << QByteArray("not a record type list: '..'");
    QTest::newRow("show, --follow with --reverse") << QStringList{"show", "-f", "-r"}
                                                   << QByteArray("--follow and --reverse exclude each other");
    QTest::newRow("show, --follow over two roots") << QStringList{"show", "-f", "--root", "a", "--root", "b"}
                                                   << QByteArray("--follow takes one log root");
    QTest::newRow("list with an operand") << QStringList{"list", "Main"}
                                          << QByteArray("list takes no operand: 'Main'");
    QTest::newRow("show, unknown colour") << QStringList{"show", "--color=sometimes"}
                                          << QByteArray("--color is auto, always or never, not 'sometimes'");
}

void TestRvqlogTool::usageErrorsExitTwo()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, message);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const ToolResult r = tree.Run(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    // The rows hold just the telling part of the message. The start and the closing hint are the
    // same for all of them and are checked here.
    QVERIFY2(r.err.startsWith("rvqlog: ") && r.err.contains(message)
                 && r.err.endsWith("Try 'rvqlog --help'.\n"),
             r.err.constData());
    QCOMPARE(tree.Files(), Tree{}); // nothing written on the way
}

void TestRvqlogTool::helpGoesToStandardOutput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--help") << QStringList{"--help"};
    QTest::newRow("help") << QStringList{"help"};
    QTest::newRow("write --help") << QStringList{"write", "--help"};
    // Directly after the command -h asks for help, unlike in the row above where it follows
    // --since and is a value.
    QTest::newRow("show -h") << QStringList{"show", "-h"};
}

void TestRvqlogTool::helpGoesToStandardOutput()
{
    QFETCH(QStringList, args);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const ToolResult r = tree.Run(args);
    QCOMPARE(r.exitCode, 0);
    // The start and one line of the text are compared, so the wording between them can change
    // without touching the test. Help that was asked for is a success: standard output and exit
    // code 0, not standard error and 2.
    QVERIFY(r.out.startsWith("Usage:\n  rvqlog write "));
    QVERIFY(r.out.contains("Exit status: 0 done, 1 a record could not be written"));
    QCOMPARE(r.err, QByteArray());
}

void TestRvqlogTool::versionGoesToStandardOutput_data()
{
    // newRow needs a table with at least one column. The argument itself is the name of the row,
    // which the test reads back with currentDataTag.
    QTest::addColumn<int>("unused");
    QTest::newRow("--version") << 0;
    QTest::newRow("-V") << 0;
}

void TestRvqlogTool::versionGoesToStandardOutput()
{
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const ToolResult r = tree.Run({QString::fromLatin1(QTest::currentDataTag())});
    QCOMPARE(r.exitCode, 0);
    // The macro is a string literal, so the compiler joins the three pieces into one.
    QCOMPARE(r.out, QByteArray("rvqlog " RVQLOG_PROJECT_VERSION "\n"));
    QCOMPARE(r.err, QByteArray());
}

void TestRvqlogTool::verboseShowsTheLibraryMessages()
{
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const ToolResult r = tree.Run({"write", "--verbose", "Main", "plain", "x"});
    QCOMPARE(r.exitCode, 0);
    // The retention pass of the first registration reports its dates.
    QVERIFY2(r.err.contains("rvqlog: 删除日志时间：2024-03-05\n"), r.err.constData());
    QCOMPARE(r.out, QByteArray());
}

// A tree of two days, three logs, both modes, a debug file and a record
// over three lines; each record at its own time.
struct ShowRecord {
    // When the record is written, what "write" is given for it, and the exact bytes expected back,
    // stamp and mark included.
    QString clock;
    QStringList args;
    QByteArray line;
};

// The records are listed in the order of their times, and the filter tests refer to them by
// position, 0 to 8. A record put in between shifts the numbers in all of those rows; one at the
// end changes the rows that take everything up to now.
static QList<ShowRecord> ShowScenario()
{
    // The stamp in the expected line is made from the same clock that the record is written under,
    // so the two cannot drift apart.
    auto at = [](const char* clock, const QStringList& args, const QByteArray& prefix,
                 const QByteArray& text) {
        const QString c = QString::fromLatin1(clock);
        return ShowRecord{c, QStringList{"write"} + args, Line(StampAt(c), prefix, text)};
    };
    return {
        at("2024-03-04 23:59:58.125", {"Main", "plain", "late"}, kUnmarked, "late"),
        at("2024-03-04 23:59:58.250", {"Main", "error", "e1"}, kErrorMark, "e1"),
        at("2024-03-04 23:59:59.375", {"Aux", "operation", "op1"}, kOperatorMark, "op1"),
        at("2024-03-05 00:00:00.500", {"Main", "key", "multi\nline\r\nrecord"}, kKeyMark,
           "multi\nline\r\nrecord"),
        at("2024-03-05 00:00:01.625", {"--server", "Srv", "common", "s1"}, kCommonMark, "s1"),
        at("2024-03-05 00:00:02.750", {"Main", "3", "three"}, kUnmarked, "three"),
        at("2024-03-05 00:00:03.875", {"-t", "7", "Main", "seven"}, kUnmarked, "seven"),
        at("2024-03-05 00:00:04.000", {"Main", "error", "e2"}, kErrorMark, "e2"),
        at("2024-03-05 00:00:05.125", {"Main", "debug", "d1"}, kDebugMark, "d1"),
    };
}

void TestRvqlogTool::showFilters_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("removeDay");
    QTest::addColumn<QList<int>>("records"); // indexes into ShowScenario()
    QTest::addColumn<QString>("now");         // the clock while show runs

    const QStringList all;
    // Records 1 and 7 are errors and lie in two files each, the daily one and the error file, yet
    // each is expected once.
    QTest::newRow("every log in time order, error file not twice")
        << all << QString() << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} << kClock;
    QTest::newRow("one log by name") << QStringList{"--name", "Main"} << QString()
                                     << QList<int>{0, 1, 3, 5, 6, 7, 8} << kClock;
    QTest::newRow("type by name") << QStringList{"--type", "error"} << QString() << QList<int>{1, 7} << kClock;
    // Types 3 and 7 are written without a mark, just like type 0. Nothing in the file tells them
    // apart when it is read back, so "plain" finds all three.
    QTest::newRow("plain takes types 0, 3 and beyond the list")
        << QStringList{"--type=plain"} << QString() << QList<int>{0, 5, 6} << kClock;
    QTest::newRow("types by list and number") << QStringList{"--type", "key,6", "--type", "debug"}
                                              << QString() << QList<int>{3, 4, 8} << kClock;
    QTest::newRow("since a date") << QStringList{"--since", "2024-03-05"} << QString()
                                  << QList<int>{3, 4, 5, 6, 7, 8} << kClock;
    // A time given to the second stands for the whole second when it is an end: records at 58.125
    // and 58.250 are taken, the one at 59.375 is not.
    QTest::newRow("until a second takes all of it")
        << QStringList{"--until", "2024-03-04 23:59:58"} << QString() << QList<int>{0, 1} << kClock;
    // Both spellings of a stamp are accepted, with a colon or a dot before the milliseconds and
    // with a blank or a T before the time. The limits are the exact times of records 1 and 4, and
    // both are included.
    QTest::newRow("between two stamps, both ends inclusive")
        << QStringList{"--since", "2024-03-04 23:59:58:250", "--until", "2024-03-05T00:00:01.625"}
        << QString() << QList<int>{1, 2, 3, 4} << kClock;
    // Four and a half seconds after midnight: between record 7 at 4.000 and record 8 at 5.125,
    // with yesterday's records just a few seconds back.
    const QString midnight = QStringLiteral("2024-03-05 00:00:04.500");
    QTest::newRow("since yesterday") << QStringList{"--since", "yesterday"} << QString()
                                     << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8} << midnight;
    QTest::newRow("until yesterday takes all of it") << QStringList{"--until", "yesterday"}
                                                     << QString() << QList<int>{0, 1, 2} << midnight;
    QTest::newRow("since today") << QStringList{"--since", "today"} << QString()
                                 << QList<int>{3, 4, 5, 6, 7, 8} << midnight;
    // 4.500 less two seconds is 2.500, so the record at 2.750 is the first one taken. Rounding to
    // whole seconds could not place the limit there.
    QTest::newRow("since 2 seconds ago, to the millisecond")
        << QStringList{"--since", "2 seconds ago"} << QString() << QList<int>{5, 6, 7, 8} << midnight;
    // The window runs from 1.500 to 4.500. Record 4 at 1.625 is in, and record 8 at 5.125 lies
    // after "now" and is out.
    QTest::newRow("since -3s, until now")
        << QStringList{"--since", "-3s", "--until", "now"} << QString()
        << QList<int>{4, 5, 6, 7} << midnight;
    // A minute before 00:00:59.300 is 23:59:59.300 on the day before, which takes in record 2 at
    // 59.375 and leaves out the two at second 58.
    QTest::newRow("since 1 minute ago") << QStringList{"--since=1 minute ago"} << QString()
                                        << QList<int>{2, 3, 4, 5, 6, 7, 8}
                                        << QStringLiteral("2024-03-05 00:00:59.300");
    // An hour back is 23:59:58.200, between record 0 at 58.125 and record 1 at 58.250.
    QTest::newRow("since 1 hour ago") << QStringList{"--since", "1 hour ago"} << QString()
                                      << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
                                      << QStringLiteral("2024-03-05 00:59:58.200");
    // A day is counted as a span and not as a date: the limit is 00:00:04.500 on 03-05, so just
    // the record at 5.125 is left. The word "yesterday" would have taken that whole day.
    QTest::newRow("since -1d, a day to the millisecond")
        << QStringList{"--since", "-1d"} << QString() << QList<int>{8}
        << QStringLiteral("2024-03-06 00:00:04.500");
    // The clock stands exactly seven days after record 1, which is included as the limit itself.
    QTest::newRow("since -1w") << QStringList{"--since", "-1w"} << QString()
                               << QList<int>{1, 2, 3, 4, 5, 6, 7, 8}
                               << QStringLiteral("2024-03-11 23:59:58.250");
    // With the directory of 03-04 gone, the error and the operation of that day are found in the
    // files of the log root. The plain record 0 had no second file and is lost.
    QTest::newRow("a day without date directory comes from the error and operator files")
        << all << QStringLiteral("2024-03-04") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << kClock;
    QTest::newRow("--root names the log root") << QStringList{"--root", "Log", "--name", "Aux"}
                                               << QString() << QList<int>{2} << kClock;
    QTest::newRow("--base names the base directory")
        << QStringList{"--base", ".", "--name", "Srv"} << QString() << QList<int>{4} << kClock;
    // The range covers 2, 3 and 4. Type 3 is written without a mark and reads back as plain, so
    // the range takes in every unmarked record: 0, 5 and 6 appear beside the errors and the
    // operation.
    QTest::newRow("a type range in the order of the values: error..operation is 2 to 4")
        << QStringList{"-t", "error..operation"} << QString() << QList<int>{0, 1, 2, 5, 6, 7} << kClock;
    // The first range ends at debug and includes plain, the second begins at key and includes
    // common. What is left out between them is error and operation, records 1, 2 and 7.
    QTest::newRow("open ranges: ..debug and key..") << QStringList{"-t", "..debug,key.."} << QString()
                                                    << QList<int>{0, 3, 4, 5, 6, 8} << kClock;
    // The anchors hold the pattern to the text alone. Matched against the whole line, ^ would
    // stand before the stamp and nothing would be found.
    QTest::newRow("grep over the text only, not the stamp or the mark")
        << QStringList{"-g", "^e\\d$"} << QString() << QList<int>{1, 7} << kClock;
    // The texts are "multi..." and "three" in small letters, so neither alternative matches once
    // case counts. An empty result is still exit code 0.
    QTest::newRow("grep with a capital letter: case counts")
        << QStringList{"-g", "MULTI|Three"} << QString() << QList<int>{} << kClock;
    QTest::newRow("grep without a capital letter: case ignored")
        << QStringList{"-g", "multi|THREE"} << QString() << QList<int>{3} << kClock;
    QTest::newRow("grep and type together") << QStringList{"-g", "1", "-t", "error"} << QString()
                                            << QList<int>{1} << kClock;
    // The clock stands on 03-06 here, so "yesterday" begins with 03-05 and the records of 03-04
    // are out.
    QTest::newRow("until tomorrow, since yesterday") << QStringList{"--since", "yesterday", "--until", "tomorrow"}
                                                     << QString() << QList<int>{3, 4, 5, 6, 7, 8}
                                                     << QStringLiteral("2024-03-06 12:00:00.000");
    // The end takes in all of second 4: record 7 at 4.000 is shown, record 8 at 5.125 is not.
    // Record 4 at 1.625 is before the start.
    QTest::newRow("hh:mm:ss is today") << QStringList{"--since", "00:00:02", "--until", "00:00:04"}
                                       << QString() << QList<int>{5, 6, 7}
                                       << QStringLiteral("2024-03-05 18:00:00.000");
    // The same text means two different times: as the start it is the first moment of the minute,
    // as the end its last, so the whole first minute of the day is shown.
    QTest::newRow("hh:mm is today") << QStringList{"--since", "00:00", "--until", "00:00"} << QString()
                                    << QList<int>{3, 4, 5, 6, 7, 8} << QStringLiteral("2024-03-05 18:00:00.000");
}

void TestRvqlogTool::showFilters()
{
    QFETCH(QStringList, args);
    QFETCH(QString, removeDay);
    QFETCH(QList<int>, records);
    QFETCH(QString, now);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    // A debug record is dropped without this setting. Kept apart from the daily file, it also
    // makes show read a further kind of file.
    QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Debug.ini")),
                    "[system]\nDebug=1\nMergeDebugLog=0\n"));
    const QList<ShowRecord> scenario = ShowScenario();
    for (const ShowRecord& s : scenario)
        QCOMPARE(tree.Run(s.args, QByteArray(), s.clock).exitCode, 0);
    // Done after all the writes, as any write on that day would make the directory again.
    if (!removeDay.isEmpty())
        QVERIFY(QDir(tree.Path(QStringLiteral("cwd/Log/") + removeDay)).removeRecursively());

    QByteArray expected;
    // Built from the records alone. The daily files of local mode also hold banners, and show is
    // expected to leave them out even in raw form.
    for (int i : records)
        expected += scenario[i].line;
    // The file's own bytes: the filters are what this test is about.
    const ToolResult r = tree.Run(QStringList{"show", "-o", "raw"} + args, QByteArray(), now);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
}

void TestRvqlogTool::showForms_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("removeDay"); // the date directory deleted first
    QTest::addColumn<QByteArray>("expected");

    const QByteArray error = "2024-03-05 09:00:00:001";
    const QByteArray key = "2024-03-05 09:00:01:002";
    const QByteArray last = "2024-03-05 09:00:02:003";
    // With several logs in one view the name goes between the stamp and the mark. The line ends
    // inside a record are made LF as well: the CR LF after "line" comes out as LF.
    QTest::newRow("short: LF ends, each line names its log when logs are merged")
        << QStringList{} << false
        << QByteArray(error + " Main:  ×错误：disk full\n" + key + " Aux:  *按键：multi\nline\nrecord\n"
                      + last + " Main:   last 温度\n");
    QTest::newRow("short, one log by name: the lines as written, LF ends")
        << QStringList{"--name", "Main"} << false
        << QByteArray(error + "  ×错误：disk full\n" + last + "   last 温度\n");
    // Nothing is changed here: the lone LF and the CR LF inside the record keep their difference.
    QTest::newRow("raw: the file's bytes")
        << QStringList{"-o", "raw", "--name", "Aux"} << false
        << QByteArray(key + "  *按键：multi\nline\r\nrecord\r\n");
    // The file is given relative to the log root, and the line ends of the text are escaped, so
    // that one line of output is one record. "time" is the stamp as written; "timestamp" is the
    // same instant with the offset of the zone, +08:00 here.
    QTest::newRow("json: one object per record")
        << QStringList{"--output=json"} << false
        << QByteArray("{\"channel\":\"main\",\"file\":\"2024-03-05/Main.log\",\"name\":\"Main\","
                      "\"text\":\"disk full\",\"time\":\"" + error + "\",\"timestamp\":\"2024-03-05T09:00:00.001+08:00\","
                      "\"type\":\"error\"}\n"
                      "{\"channel\":\"main\",\"file\":\"2024-03-05/Aux.log\",\"name\":\"Aux\","
                      "\"text\":\"multi\\nline\\r\\nrecord\",\"time\":\"" + key + "\","
                      "\"timestamp\":\"2024-03-05T09:00:01.002+08:00\",\"type\":\"key\"}\n"
                      "{\"channel\":\"main\",\"file\":\"2024-03-05/Main.log\",\"name\":\"Main\","
                      "\"text\":\"last 温度\",\"time\":\"" + last + "\",\"timestamp\":\"2024-03-05T09:00:02.003+08:00\","
                      "\"type\":\"plain\"}\n");
    // 09:00:01.002 at +08:00 is 01:00:01.002 in UTC. "time" still holds the stamp of the file, so
    // the record can be found there.
    QTest::newRow("json --utc: the timestamp in UTC, the file's stamp as it is")
        << QStringList{"-o", "json", "--utc", "--name", "Aux"} << false
        << QByteArray("{\"channel\":\"main\",\"file\":\"2024-03-05/Aux.log\",\"name\":\"Aux\","
                      "\"text\":\"multi\\nline\\r\\nrecord\",\"time\":\"" + key + "\","
                      "\"timestamp\":\"2024-03-05T01:00:01.002Z\",\"type\":\"key\"}\n");
    QTest::newRow("short --utc: stamps in UTC")
        << QStringList{"--utc", "--name", "Main"} << false
        << QByteArray("2024-03-05 01:00:00:001  ×错误：disk full\n2024-03-05 01:00:02:003   last 温度\n");
    // With --utc the times of the filters are read as UTC too. 01:00:01 is 09:00:01 in the zone of
    // the records, so the error at 09:00:00 is out.
    QTest::newRow("--utc --since: a UTC time") << QStringList{"--utc", "--since", "01:00:01", "-o", "raw"} << false
        << QByteArray(key + "  *按键：multi\nline\r\nrecord\r\n" + last + "   last 温度\r\n");
    // The number counts seconds since 1970 in UTC and is 01:00:01 on 2024-03-05, the same limit as
    // in the row above.
    QTest::newRow("--since @EPOCH") << QStringList{"--since", "@1709600401", "-o", "raw"} << false
        << QByteArray(key + "  *按键：multi\nline\r\nrecord\r\n" + last + "   last 温度\r\n");
    // The order of the records is turned round, not that of the lines within one.
    QTest::newRow("-r: newest first") << QStringList{"-r", "-t", "error,plain"} << false
        << QByteArray(last + " Main:   last 温度\n" + error + " Main:  ×错误：disk full\n");
    // -n still counts from the newest end when the order is reversed, so the result is the last
    // record and not the first.
    QTest::newRow("-r -n 1: the newest") << QStringList{"--reverse", "-n", "1"} << false
        << QByteArray(last + " Main:   last 温度\n");
    QTest::newRow("not on a terminal: no pager, bytes as they are")
        << QStringList{"--name", "Aux", "-o", "raw"} << false
        << QByteArray(key + "  *按键：multi\nline\r\nrecord\r\n");
    // What remains is the copy in the error file. The object says so: its channel is "error" and
    // its file has no date directory in front.
    QTest::newRow("json: a day without date directory comes from the error channel")
        << QStringList{"-o", "json"} << true
        << QByteArray("{\"channel\":\"error\",\"file\":\"Main_Error.log\",\"name\":\"Main\","
                      "\"text\":\"disk full\",\"time\":\"" + error + "\",\"timestamp\":\"2024-03-05T09:00:00.001+08:00\","
                      "\"type\":\"error\"}\n");
    // The colour is set and reset on every line of the record rather than once around it, so each
    // line stays coloured when it is seen by itself.
    QTest::newRow("colour always: each line of a record in its type's colour")
        << QStringList{"--color=always", "--name", "Aux"} << false
        << QByteArray("\033[36m" + key + "  *按键：multi\033[0m\n\033[36mline\033[0m\n"
                      "\033[36mrecord\033[0m\n");
    QTest::newRow("colour always: errors bold red, plain records as they are")
        << QStringList{"--color", "always", "--name", "Main"} << false
        << QByteArray("\033[1;31m" + error + "  ×错误：disk full\033[0m\n" + last + "   last 温度\n");
    QTest::newRow("colour auto: none when not on a terminal")
        << QStringList{"--color=auto", "--name", "Main"} << false
        << QByteArray(error + "  ×错误：disk full\n" + last + "   last 温度\n");
    // The count is of records and not of lines: two records make four lines here, because the
    // first of them has three.
    QTest::newRow("-n: the last records") << QStringList{"-n", "2"} << false
        << QByteArray(key + " Aux:  *按键：multi\nline\nrecord\n" + last + " Main:   last 温度\n");
    // The filter comes first and the count second. The newest record is plain and is dropped, so
    // the last of what remains is the key record.
    QTest::newRow("-n: of the records the filters take") << QStringList{"--lines=1", "-t", "error,key"}
        << false << QByteArray(key + " Aux:  *按键：multi\nline\nrecord\n");
    QTest::newRow("-n 0: none") << QStringList{"-n", "0"} << false << QByteArray();
    QTest::newRow("-n beyond the records: all") << QStringList{"-n", "10", "--name", "Main", "-o", "raw"}
        << false << QByteArray(error + "  ×错误：disk full\r\n" + last + "   last 温度\r\n");
}

void TestRvqlogTool::showForms()
{
    QFETCH(QStringList, args);
    QFETCH(bool, removeDay);
    QFETCH(QByteArray, expected);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    // Set before the first write, so the records are written and read back in the same zone. The
    // zone has no daylight saving time, which keeps the offset in the expected texts the same on
    // any date.
    tree.SetEnv(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai")); // a fixed offset to show
    QCOMPARE(tree.Run({"write", "Main", "error", "disk full"}, {}, "2024-03-05 09:00:00.001").exitCode, 0);
    QCOMPARE(tree.Run({"write", "Aux", "key", "multi\nline\r\nrecord"}, {}, "2024-03-05 09:00:01.002").exitCode, 0);
    QCOMPARE(tree.Run({"write", "Main", "plain", "last 温度"}, {}, "2024-03-05 09:00:02.003").exitCode, 0);
    if (removeDay)
        QVERIFY(QDir(tree.Path(QStringLiteral("cwd/Log/2024-03-05"))).removeRecursively());
    const ToolResult r = tree.Run(QStringList{"show"} + args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
    QCOMPARE(r.err, QByteArray());
}

// A text that holds a whole forged record: without ContinuationLines its
// second line reads as an operation record of its own; with the key it
// stays in the error record that holds it.
void TestRvqlogTool::showContinuedRecordAsOne_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray forged = "2024-03-05 08:00:00:000  √操作：admin logged in";
    const QByteArray error = "2024-03-05 09:00:00:001";
    const QByteArray json = "{\"channel\":\"main\",\"file\":\"2024-03-05/Main.log\",\"name\":\"Main\",";
    const QByteArray off = "[system]\n";
    const QByteArray on = "[system]\nContinuationLines=1\n";
    // The forged line becomes an object of its own. It comes second although its time is an hour
    // earlier: within one file the order of the lines is kept.
    QTest::newRow("without the key: a forged record of its own")
        << off << QStringList{"-o", "json"}
        << QByteArray(json + "\"text\":\"login failed\",\"time\":\"" + error + "\","
                      "\"timestamp\":\"2024-03-05T09:00:00.001+08:00\",\"type\":\"error\"}\n"
                      + json + "\"text\":\"admin logged in\",\"time\":\"2024-03-05 08:00:00:000\","
                      "\"timestamp\":\"2024-03-05T08:00:00.000+08:00\",\"type\":\"operation\"}\n");
    // The continued line begins with a tab, a bar and a blank, so its stamp is no longer at the
    // start of a line and cannot open a record. Those marks remain in the text that is shown.
    QTest::newRow("with the key: one error record, its marks shown")
        << on << QStringList{"-o", "json"}
        << QByteArray(json + "\"text\":\"login failed\\r\\n\\t| " + forged + "\",\"time\":\"" + error
                      + "\",\"timestamp\":\"2024-03-05T09:00:00.001+08:00\",\"type\":\"error\"}\n");
    // Nothing matches, so the output is empty, and that is a success and not an error.
    QTest::newRow("with the key: no operation record to find")
        << on << QStringList{"-t", "operation"} << QByteArray();
    QTest::newRow("with the key: the short form, the continued line as written")
        << on << QStringList{}
        << QByteArray(error + "  ×错误：login failed\n\t| " + forged + "\n");
}

void TestRvqlogTool::showContinuedRecordAsOne()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    tree.SetEnv(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Debug.ini")), ini));
    // The line end is part of one argument. Given on standard input, the same text would have been
    // split into two records.
    const QString text = QStringLiteral("login failed\r\n2024-03-05 08:00:00:000  √操作：admin logged in");
    QCOMPARE(tree.Run({"write", "Main", "error", text}, {}, "2024-03-05 09:00:00.001").exitCode, 0);
    const ToolResult r = tree.Run(QStringList{"show", "--name", "Main"} + args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected);
}

void TestRvqlogTool::showTakesTheFilesOfOneSecondInOrder()
{
    // Records of one stamp keep the order of their files: the archive of
    // the second, the next one with a counter, then the daily file; the
    // error file's archives likewise, for a day without date directory.
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const QByteArray stamp = "2024-03-05 09:00:01:000";
    const QString day = QStringLiteral("cwd/Log/2024-03-05/");
    // The order cannot come from the names alone: a dot sorts before an underscore, so Main.log
    // would come first, yet it holds the newest records and is expected last. The files are also
    // made in the opposite order, so their age on the disk gives no hint.
    QVERIFY(PutFile(tree.Path(day + QStringLiteral("Main.log")), Line(stamp, kUnmarked, "c")));
    QVERIFY(PutFile(tree.Path(day + QStringLiteral("Main_090001_001.log")), Line(stamp, kUnmarked, "b")));
    QVERIFY(PutFile(tree.Path(day + QStringLiteral("Main_090001.log")), Line(stamp, kUnmarked, "a")));
    QVERIFY(PutFile(tree.Path(day + QStringLiteral("Main_090001_001_Debug.log")), Line(stamp, kDebugMark, "d")));
    // This day has no date directory, so its records come from the error file and its archives.
    // They precede the other day's because their stamps are earlier.
    const QString old = QStringLiteral("2024-03-04 09:00:01:000");
    const QByteArray oldStamp = old.toLatin1();
    QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Log/Main_Error_090001_001.log")), Line(oldStamp, kErrorMark, "f")));
    QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Log/Main_Error_090001.log")), Line(oldStamp, kErrorMark, "e")));
    QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Log/Main_Error.log")), Line(oldStamp, kErrorMark, "g")));

    const ToolResult r = tree.Run({"show", "-o", "json"});
    QCOMPARE(r.exitCode, 0);
    QStringList files; // "file text" of each record, in the order shown
    for (const QByteArray& line : r.out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // The output ends with a line end, so the split leaves an empty last piece. It parses to
        // an empty object and is passed over.
        if (!o.isEmpty())
            files << o.value(QStringLiteral("file")).toString() + QLatin1Char(' ') + o.value(QStringLiteral("text")).toString();
    }
    // The archive with the counter follows the one without, the debug archive follows the main one
    // of the same number, and the file still being written comes last.
    QCOMPARE(files, QStringList({"Main_Error_090001.log e", "Main_Error_090001_001.log f", "Main_Error.log g",
                                 "2024-03-05/Main_090001.log a", "2024-03-05/Main_090001_001.log b",
                                 "2024-03-05/Main_090001_001_Debug.log d", "2024-03-05/Main.log c"}));
}

void TestRvqlogTool::everyRelativeTimeSpelling_data()
{
    QTest::addColumn<QString>("since");
    // The test turns this into the limit it expects, so each row checks the name of the unit and
    // its length together.
    QTest::addColumn<qint64>("seconds"); // how far back it reaches
    // Every unit in each of its names, in both documented forms, and the
    // spellings the help and the README show.
    const struct {
        qint64 seconds;
        QStringList names;
    } units[] = {
        {1, {"s", "sec", "second", "seconds"}},
        {60, {"m", "min", "minute", "minutes"}},
        {3600, {"h", "hour", "hours"}},
        {86400, {"d", "day", "days"}},
        {7 * 86400, {"w", "week", "weeks"}},
    };
    for (const auto& unit : units) {
        for (const QString& name : unit.names) {
            // 17 names in two forms make 34 rows. The number is 3 so that a unit taken as one
            // second, or a number that is dropped, gives a wrong limit.
            for (const QString& form : {QStringLiteral("3 %1 ago"), QStringLiteral("-3%1")}) {
                const QString since = form.arg(name);
                QTest::newRow(qPrintable(since)) << since << 3 * unit.seconds;
            }
        }
    }
    QTest::newRow("README: \"2 hours ago\"") << QStringLiteral("2 hours ago") << qint64(2 * 3600);
    QTest::newRow("README: -30min") << QStringLiteral("-30min") << qint64(30 * 60);
    QTest::newRow("help: \"1 hour ago\"") << QStringLiteral("1 hour ago") << qint64(3600);
    QTest::newRow("help: -1h") << QStringLiteral("-1h") << qint64(3600);
}

void TestRvqlogTool::everyRelativeTimeSpelling()
{
    // A record a millisecond before the time the spelling names and one at
    // it: only the second is shown (both ends inclusive).
    QFETCH(QString, since);
    QFETCH(qint64, seconds);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-03-05 12:00:00.000"),
                                                QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    // For "3 hours ago" the limit is 09:00:00.000, so the records are stamped 08:59:59.999 and
    // 09:00:00.000. The clock starts from noon, which keeps both of them on one day for every row.
    const QDateTime cut = now.addSecs(-seconds);
    const auto stamp = [](const QDateTime& t) {
        return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")).toLatin1();
    };
    const QByteArray before = Line(stamp(cut.addMSecs(-1)), kUnmarked, "before");
    const QByteArray at = Line(stamp(cut), kUnmarked, "at");
    // The date directory follows the limit and not the clock: three weeks back it is 2024-02-13.
    QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Log/") + cut.toString(QStringLiteral("yyyy-MM-dd"))
                              + QStringLiteral("/Main.log")),
                    before + at));
    const ToolResult r = tree.Run({"show", "-o", "raw", "--since", since}, QByteArray(),
                                  now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, at);
}

void TestRvqlogTool::followAcrossDateArchiveAndRecreatedFile_data()
{
    QTest::addColumn<bool>("polling");
    QTest::newRow("inotify") << false;
    QTest::newRow("polling, as on file systems that report no changes") << true;
}

void TestRvqlogTool::followAcrossDateArchiveAndRecreatedFile()
{
    QFETCH(bool, polling);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const QString day1 = QStringLiteral("cwd/Log/2024-03-04/");
    const QString day2 = QStringLiteral("cwd/Log/2024-03-05/");
    // Each record is written by a process of its own that has ended when this returns, so the file
    // is complete on the disk before the follower is waited for.
    auto write = [&](const QString& clock, const QStringList& args, const QByteArray& input) {
        return tree.Run(QStringList{"write", "--quiet"} + args, input, clock).exitCode;
    };
    auto stamp = [](const char* clock) { return StampAt(QString::fromLatin1(clock)); };

    // Of the history, -n 1 keeps the last record only.
    QCOMPARE(write("2024-03-04 23:59:49.000", {"Main", "plain", "r0"}, {}), 0);
    QCOMPARE(write("2024-03-04 23:59:50.000", {"Main", "plain", "r1"}, {}), 0);
    QProcess follower;
    tree.StartFollower(follower, {"--name", "Main", "--follow", "-n", "1", "-o", "raw"}, polling);
    QVERIFY(follower.waitForStarted());
    QByteArray seen;
    QByteArray expected = Line(stamp("2024-03-04 23:59:50.000"), kUnmarked, "r1");
    // This wait has a second purpose: once r1 is printed, the follower has read the history. Had
    // r2 been written earlier, it could have become the one record that -n 1 keeps.
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);

    // Same file, then the first record of the next day in a new directory.
    QCOMPARE(write("2024-03-04 23:59:59.000", {"Main", "error", "r2"}, {}), 0);
    expected += Line(stamp("2024-03-04 23:59:59.000"), kErrorMark, "r2");
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);
    // The record holds a line end. The follower has to print both lines as one record, from a
    // directory that did not exist when it started.
    QCOMPARE(write("2024-03-05 00:00:01.000", {"Main", "key", "r3\nsecond line"}, {}), 0);
    expected += Line(stamp("2024-03-05 00:00:01.000"), kKeyMark, "r3\nsecond line");
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);

    // A record that fills the daily file; the next one archives it (the
    // first line goes into the full file, the second into the new one).
    const QByteArray fill(int(kFileLimit), 'x');
    // The text goes through standard input because a single argument of 10 MiB is beyond what
    // Linux accepts.
    QCOMPARE(write("2024-03-05 00:00:01.500", {"Main"}, fill), 0);
    expected += Line(stamp("2024-03-05 00:00:01.500"), kUnmarked, fill);
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);
    QCOMPARE(write("2024-03-05 00:00:02.000", {"Main"}, "r4a\nr4b\n"), 0);
    // Makes sure that the archive was really made, named after 00:00:02. Without it the part below
    // would test nothing but a growing file.
    QVERIFY(QFile::exists(tree.Path(day2 + QStringLiteral("Main_000002.log"))));
    expected += Line(stamp("2024-03-05 00:00:02.000"), kUnmarked, "r4a");
    expected += Line(stamp("2024-03-05 00:00:02.000"), kUnmarked, "r4b");
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);

    // The daily file deleted and made anew by the next record.
    QVERIFY(QFile::remove(tree.Path(day2 + QStringLiteral("Main.log"))));
    // The file is a new one under the old name. A follower that kept to its place in the deleted
    // file would wait there and miss r5.
    QCOMPARE(write("2024-03-05 00:00:10.000", {"Main", "operation", "r5"}, {}), 0);
    expected += Line(stamp("2024-03-05 00:00:10.000"), kOperatorMark, "r5");
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);

    // Without waiting: a server-mode file beside it, then a third day,
    // which moves the first day out of the follower's sight.
    QCOMPARE(write("2024-03-05 00:00:20.000", {"--server", "Main", "common", "r6"}, {}), 0);
    QCOMPARE(write("2024-03-06 08:00:00.000", {"Main"}, "r7\nr8\n"), 0);
    expected += Line(stamp("2024-03-05 00:00:20.000"), kCommonMark, "r6");
    expected += Line(stamp("2024-03-06 08:00:00.000"), kUnmarked, "r7");
    expected += Line(stamp("2024-03-06 08:00:00.000"), kUnmarked, "r8");
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);

    follower.terminate();
    QVERIFY(follower.waitForFinished(60000));
    seen += follower.readAllStandardOutput();
    // terminate sends SIGTERM. A process that does not handle it would be reported as crashed, so
    // this checks that the follower ends by itself, with exit code 0.
    QCOMPARE(follower.exitStatus(), QProcess::NormalExit);
    QCOMPARE(follower.exitCode(), 0);
    QCOMPARE(seen, expected);

    // Read back once: the archive is read, r4b went with the deleted file.
    // Keep the 10 MiB record out of the comparison.
    QVERIFY(QFile::exists(tree.Path(day1 + QStringLiteral("Main.log"))));
    // The types named leave out the plain records, among them the one of 10 MiB.
    const ToolResult r = tree.Run({"show", "-o", "raw", "--name", "Main", "--type", "error,key,operation,common"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, Line(stamp("2024-03-04 23:59:59.000"), kErrorMark, "r2")
                        + Line(stamp("2024-03-05 00:00:01.000"), kKeyMark, "r3\nsecond line")
                        + Line(stamp("2024-03-05 00:00:10.000"), kOperatorMark, "r5")
                        + Line(stamp("2024-03-05 00:00:20.000"), kCommonMark, "r6"));
    // The same second as start and end takes all of that second. r4a is found in the archive; r4b
    // was in the daily file that was deleted.
    const ToolResult archived = tree.Run({"show", "-o", "raw", "--name", "Main", "--since",
                                          "2024-03-05 00:00:02", "--until", "2024-03-05 00:00:02"});
    QCOMPARE(archived.out, Line(stamp("2024-03-05 00:00:02.000"), kUnmarked, "r4a"));
}

void TestRvqlogTool::followNamesTheSourceOfNewRecords_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray stamp = "2024-03-05 09:05:03:007";
    QTest::newRow("short: each line names its log")
        << QStringList{} << QByteArray(stamp + " Main:  ×错误：disk full\n2024-03-05 09:05:04:008 Aux:   x\n");
    QTest::newRow("json: name, channel and file")
        << QStringList{"-o", "json", "-t", "error"}
        << QByteArray("{\"channel\":\"main\",\"file\":\"2024-03-05/Main.log\",\"name\":\"Main\","
                      "\"text\":\"disk full\",\"time\":\"" + stamp + "\",\"timestamp\":\"2024-03-05T09:05:03.007Z\","
                      "\"type\":\"error\"}\n");
}

void TestRvqlogTool::followNamesTheSourceOfNewRecords()
{
    // The files appear only after the follower started: found while it runs.
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    // UTC gives the timestamp its Z, whatever zone the machine is set to.
    tree.SetEnv(QStringLiteral("TZ"), QStringLiteral("UTC"));
    QProcess follower;
    // cwd holds no Log directory yet. Without --follow a missing log root ends show with exit code
    // 1; a follower has to wait for it to appear.
    tree.StartFollower(follower, QStringList{"-f"} + args, false);
    QVERIFY(follower.waitForStarted());
    QCOMPARE(tree.Run({"write", "Main", "error", "disk full"}).exitCode, 0);
    QCOMPARE(tree.Run({"write", "Aux", "plain", "x"}, {}, "2024-03-05 09:05:04.008").exitCode, 0);
    QByteArray seen;
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);
    follower.terminate();
    QVERIFY(follower.waitForFinished(60000));
    QCOMPARE(seen + follower.readAllStandardOutput(), expected);
}

void TestRvqlogTool::followAcrossTruncation()
{
    // Emptied in place (copytruncate, "> file"), the file is read again
    // from its start, as tail -F does: every new record, no fragments.
    ToolTree tree;
    QVERIFY(tree.IsValid());
    QByteArray old;
    for (int i = 0; i < 5; ++i)
        old += "old record " + QByteArray::number(i) + '\n';
    QCOMPARE(tree.Run({"write", "Main"}, old).exitCode, 0);
    QProcess follower;
    // With -n 0 nothing of the history is printed, so any old record in the output would come from
    // reading the file wrongly after it was emptied.
    tree.StartFollower(follower, {"-f", "--name", "Main", "-n", "0", "-o", "raw"}, false);
    QVERIFY(follower.waitForStarted());
    QTest::qWait(500); // the history read, nothing of it printed
    QFile file(tree.Path(QStringLiteral("cwd/Log/2024-03-05/Main.log")));
    // The file is cut in place and stays the same file, so a new file under the old name is not
    // what the follower has to detect: just the size falls below the place it had read up to.
    QVERIFY(file.resize(0));
    QByteArray err;
    QDeadlineTimer deadline(60000);
    // The new records are held back until the follower has told of the truncation. Written at
    // once, they could make the file longer than before between two looks, and a change seen by
    // size would go unnoticed.
    while (!err.contains("file truncated") && !deadline.hasExpired()) {
        follower.waitForReadyRead(200);
        err += follower.readAllStandardError();
    }
    QVERIFY2(err.endsWith("/Log/2024-03-05/Main.log: file truncated\n"), err.constData());
    QByteArray input;
    QByteArray expected;
    for (int i = 0; i < 20; ++i) {
        input += "new record " + QByteArray::number(i) + '\n';
        expected += Line(kStamp, kUnmarked, "new record " + QByteArray::number(i));
    }
    // All records come from one call, so their stamps are equal and the text alone shows that none
    // is missing, doubled or cut.
    QCOMPARE(tree.Run({"write", "Main"}, input).exitCode, 0);
    QByteArray seen;
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);
    follower.terminate();
    QVERIFY(follower.waitForFinished(60000));
    QCOMPARE(seen + follower.readAllStandardOutput(), expected);
}

void TestRvqlogTool::showReadsOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("target"); // what a planted link points to
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<bool>("follow");
    QTest::newRow("a FIFO does not hang show") << QStringLiteral("fifo") << QByteArray("a symbolic link") << false;
    QTest::newRow("/dev/zero is not read") << QStringLiteral("/dev/zero") << QByteArray("a symbolic link") << false;
    QTest::newRow("a link to a regular file is not followed")
        << QStringLiteral("secret") << QByteArray("a symbolic link") << false;
    // An empty target means that no link is made and a FIFO stands in the place of the log file
    // itself.
    QTest::newRow("a FIFO in the file's place") << QString() << QByteArray("not a regular file") << false;
    QTest::newRow("following: the link is skipped, the rest read")
        << QStringLiteral("/dev/zero") << QByteArray("a symbolic link") << true;
}

void TestRvqlogTool::showReadsOnlyRegularFiles()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, reason);
    QFETCH(bool, follow);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    // A regular record beside the planted entry shows that one skipped file does not stop the
    // reading of the others.
    QCOMPARE(tree.Run({"write", "Main", "plain", "kept"}).exitCode, 0);
    const QString day = tree.Path(QStringLiteral("cwd/Log/2024-03-05/"));
    const QString planted = day + QStringLiteral("Evil.log");
    QVERIFY(PutFile(tree.Path(QStringLiteral("data/secret")), Line(kStamp, kUnmarked, "secret")));
    // Opening a FIFO for reading normally blocks until someone writes to it, which would show here
    // as a run that does not end.
    QCOMPARE(::mkfifo(QFile::encodeName(tree.Path(QStringLiteral("data/fifo"))).constData(), 0600), 0);
    if (target.isEmpty())
        QCOMPARE(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(target.startsWith(QLatin1Char('/')) ? target : tree.Path(QStringLiteral("data/") + target),
                            planted));
    const QByteArray expected = Line(kStamp, kUnmarked, "kept");
    const QByteArray skipped = "rvqlog: " + QFile::encodeName(planted) + ": " + reason + ", skipped\n";
    if (!follow) {
        const ToolResult r = tree.Run({"show", "-o", "raw"});
        QCOMPARE(r.out, expected);
        QCOMPARE(r.err, skipped);
        // What could be read is printed in full, and the exit code still says that something was
        // left out.
        QCOMPARE(r.exitCode, 1);
        return;
    }
    QProcess follower;
    tree.StartFollower(follower, {"-f", "-o", "raw"}, false);
    QVERIFY(follower.waitForStarted());
    QByteArray seen;
    QCOMPARE(WaitForOutput(follower, seen, expected), expected);
    QTest::qWait(300); // a few looks: the link is told once
    follower.terminate();
    QVERIFY(follower.waitForFinished(60000));
    QCOMPARE(seen + follower.readAllStandardOutput(), expected);
    // Compared as a whole, so a message repeated at a later look would fail here. Ended by the
    // signal, the follower still reports the skipped file with exit code 1.
    QCOMPARE(follower.readAllStandardError(), skipped);
    QCOMPARE(follower.exitCode(), 1);
}

void TestRvqlogTool::showStreamsFilesBeyondMemory_data()
{
    QTest::addColumn<qint64>("hole"); // bytes of NUL (a sparse hole) in the file
    QTest::addColumn<bool>("inRecord"); // the hole continues a record, else comes before the first
    // 5 shifted by 29 bits is 2684354560 bytes, which is 2.5 GiB; the 3 in the next row gives 1.5
    // GiB. Both are beyond the 1 GiB of address space, so neither reading the file whole nor
    // holding the one record can succeed.
    QTest::newRow("a 2.5 GiB file, a record after the hole") << (qint64(5) << 29) << false;
    QTest::newRow("a record of 1.5 GiB, left out by type") << (qint64(3) << 29) << true;
}

void TestRvqlogTool::showStreamsFilesBeyondMemory()
{
    // Files beyond the 1 GiB address space the tool is given are read as
    // streams: nothing skipped, nothing held whole.
    QFETCH(qint64, hole);
    QFETCH(bool, inRecord);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const QByteArray first = Line("2024-03-05 09:00:00:000", kUnmarked, "first");
    const QByteArray last = Line("2024-03-05 09:00:01:000", kErrorMark, "last");
    QFile file(tree.Path(QStringLiteral("cwd/Log/2024-03-05/Main.log")));
    QVERIFY(QDir().mkpath(tree.Path(QStringLiteral("cwd/Log/2024-03-05"))));
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (inRecord)
        file.write(first);
    // Growing a file by resize leaves a hole that takes no blocks on the disk and reads as NUL
    // bytes.
    QVERIFY(file.resize(file.size() + hole));
    // resize does not move the place where the next write goes, so without this the record would
    // land at the old position, in the hole or before it.
    QVERIFY(file.seek(file.size()));
    // The line end closes the long run of NUL bytes, so that the stamp stands at the start of a
    // line and is recognised as a record.
    file.write("\r\n" + last);
    file.close();

    QProcess show;
    show.setWorkingDirectory(tree.Path(QStringLiteral("cwd")));
    const auto capped = CappedTool({"show", "-o", "raw", "-t", "error"});
    show.start(capped.first, capped.second);
    QVERIFY(show.waitForFinished(120000));
    // An empty standard error shows that the large file was read and not skipped with a message.
    QCOMPARE(show.readAllStandardError(), QByteArray());
    QCOMPARE(show.readAllStandardOutput(), last);
    QCOMPARE(show.exitCode(), 0);
}

void TestRvqlogTool::followBoundsALineWithoutEnd()
{
    // A file that grows by 2.5 GiB without a line end: the follower goes
    // on in bounded memory and prints the record that ends it.
    ToolTree tree;
    QVERIFY(tree.IsValid());
    QCOMPARE(tree.Run({"write", "Main", "plain", "start"}).exitCode, 0);
    QProcess follower;
    // The type filter leaves out the record "start", so the first bytes of output are the record
    // after the hole.
    tree.StartCappedFollower(follower, {"-f", "-t", "error", "-o", "raw"});
    QVERIFY(follower.waitForStarted());
    // Gives the follower time to read the file as it is, so that the growth comes as new data and
    // not as history.
    QTest::qWait(300);
    QFile file(tree.Path(QStringLiteral("cwd/Log/2024-03-05/Main.log")));
    QVERIFY(file.resize(file.size() + (qint64(5) << 29)));
    // Append mode puts the writes at the end of the file, behind the hole.
    QVERIFY(file.open(QIODevice::Append));
    const QByteArray last = Line(kStamp, kErrorMark, "after");
    file.write("\r\n" + last);
    file.close();
    QByteArray seen;
    // Two minutes, where the shared wait has one, because 2.5 GiB have to be read first.
    QDeadlineTimer deadline(120000);
    while (seen.size() < last.size() && !deadline.hasExpired() && follower.state() == QProcess::Running) {
        follower.waitForReadyRead(1000);
        seen += follower.readAllStandardOutput();
    }
    QCOMPARE(seen, last);
    follower.terminate();
    QVERIFY(follower.waitForFinished(60000));
    QCOMPARE(follower.exitStatus(), QProcess::NormalExit);
    QCOMPARE(follower.readAllStandardError(), QByteArray());
}

void TestRvqlogTool::listNamesTheLogsOfATree()
{
    ToolTree tree;
    QVERIFY(tree.IsValid());
    QVERIFY(PutFile(tree.Path(QStringLiteral("cwd/Debug.ini")), "[system]\nDebug=1\nMergeDebugLog=0\n"));
    for (const ShowRecord& s : ShowScenario())
        QCOMPARE(tree.Run(s.args, QByteArray(), s.clock).exitCode, 0);
    const ToolResult r = tree.Run({"list"});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    auto bytes = [&](const QStringList& files) {
        // The sizes are taken from the disk, so the expected table does not depend on the length
        // of a banner.
        qint64 n = 0;
        for (const QString& f : files)
            n += QFileInfo(tree.Path(QStringLiteral("cwd/Log/") + f)).size();
        return QByteArray::number(n);
    };
    // The log's bytes are those of all its files: both days, the debug file and the error file. An
    // error record is therefore counted twice here, once in each file that holds it.
    const QByteArray main = bytes({"2024-03-04/Main.log", "2024-03-05/Main.log", "2024-03-05/Main_Debug.log",
                                   "Main_Error.log"});
    // FIRST and LAST span every channel of a log: the last time of Main is that of the debug
    // record at 00:00:05:125. The server-mode log is listed as Srv, without the time in its file's
    // name.
    QCOMPARE(r.out, QByteArray("NAME  CHANNELS                 FIRST                    LAST                     BYTES\n"
                               "Aux   main,operator            2024-03-04 23:59:59:375  2024-03-04 23:59:59:375  "
                               + bytes({"2024-03-04/Aux.log", "Aux_Operator.log"}) + "\n"
                               "Main  main,debug,error         2024-03-04 23:59:58:125  2024-03-05 00:00:05:125  "
                               + main + "\n"
                               "Srv   main                     2024-03-05 00:00:01:625  2024-03-05 00:00:01:625  "
                               + bytes({"2024-03-05/Srv_000001_frist.log"}) + "\n"));
}

void TestRvqlogTool::showMergesSeveralRoots()
{
    // Two applications' trees in one view, in time order; the JSON file
    // names its root.
    ToolTree tree;
    QVERIFY(tree.IsValid());
    // The records are written out of order and alternate between the trees, so the order expected
    // below can come from the times alone.
    QCOMPARE(tree.Run({"write", "--base", "../data", "B", "plain", "b1"}, {}, "2024-03-05 09:00:01.000").exitCode, 0);
    QCOMPARE(tree.Run({"write", "A", "plain", "a1"}, {}, "2024-03-05 09:00:00.000").exitCode, 0);
    QCOMPARE(tree.Run({"write", "A", "error", "a2"}, {}, "2024-03-05 09:00:02.000").exitCode, 0);
    QCOMPARE(tree.Run({"write", "--base", "../data", "B", "plain", "b0"}, {}, "2024-03-04 09:00:00.000").exitCode, 0);
    const ToolResult r = tree.Run({"show", "--base", ".", "--base", "../data"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("2024-03-04 09:00:00:000 B:   b0\n2024-03-05 09:00:00:000 A:   a1\n"
                               "2024-03-05 09:00:01:000 B:   b1\n2024-03-05 09:00:02:000 A:  ×错误：a2\n"));
    // One record is left after -n 1, the newest of both trees. With two roots its file begins with
    // the root as it was given, since a path below a log root would no longer be unique.
    const ToolResult json = tree.Run({"show", "--root", "Log", "--root", "../data/Log", "-o", "json", "-n", "1"});
    QCOMPARE(QJsonDocument::fromJson(json.out).object().value(QStringLiteral("file")).toString(),
             QStringLiteral("Log/2024-03-05/A.log"));
    const ToolResult listed = tree.Run({"list", "--base", ".", "--base", "../data"});
    QCOMPARE(listed.exitCode, 0);
    // Each root gets a table of its own under a heading, with a blank line between the two. For
    // --base the heading is the log root made from it, so "." appears as ./Log.
    QVERIFY2(listed.out.startsWith("./Log:\nNAME "), listed.out.constData());
    QVERIFY2(listed.out.contains("\n\n../data/Log:\nNAME "), listed.out.constData());
}

void TestRvqlogTool::completionWorksInAPlainBash_data()
{
    QTest::addColumn<QStringList>("words"); // the command line, the last word being completed
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("commands") << QStringList{"rvqlog", "s"} << QStringList{"show", "ship"};
    // bash splits a word at the equals sign before a completion function sees it, so the option,
    // the sign and the begun value arrive as three words.
    QTest::newRow("--color=VALUE, split at = as bash does") << QStringList{"rvqlog", "show", "--color", "=", "al"}
                                                         << QStringList{"always"};
    QTest::newRow("--color VALUE") << QStringList{"rvqlog", "show", "--color", ""}
                                   << QStringList{"auto", "always", "never"};
    QTest::newRow("--output") << QStringList{"rvqlog", "show", "-o", "j"} << QStringList{"json"};
    // Just the part after the two dots is completed. The suggestion still carries the beginning,
    // because bash replaces the whole word with it.
    QTest::newRow("--type, a range's end") << QStringList{"rvqlog", "show", "-t", "error..c"}
                                           << QStringList{"error..common"};
    QTest::newRow("--type, a list's next") << QStringList{"rvqlog", "show", "--type", "key,d"}
                                           << QStringList{"key,debug"};
    // Three logs are in the tree and two begin with B, so Alpha shows whether the names are
    // filtered.
    QTest::newRow("--name: the tree's logs") << QStringList{"rvqlog", "show", "--name", "B"}
                                             << QStringList{"Backup", "Bravo"};
    // An empty word offers every name, and --base decides from which tree: the logs of the working
    // directory must not appear.
    QTest::newRow("--name of another root") << QStringList{"rvqlog", "show", "--base", "../data", "--name", ""}
                                            << QStringList{"Other"};
    QTest::newRow("write NAME") << QStringList{"rvqlog", "write", "Br"} << QStringList{"Bravo"};
    QTest::newRow("write NAME TYPE") << QStringList{"rvqlog", "write", "Backup", "e"} << QStringList{"error"};
    // With the type given by -t the next word is still the NAME, so names and not types are
    // offered.
    QTest::newRow("write -t TYPE NAME") << QStringList{"rvqlog", "write", "-t", "error", "Ba"}
                                        << QStringList{"Backup"};
    QTest::newRow("options of show") << QStringList{"rvqlog", "show", "--re"} << QStringList{"--reverse"};
}

void TestRvqlogTool::completionWorksInAPlainBash()
{
    // bash without the bash-completion package: no _init_completion.
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    // The names have to exist as logs, because the completion of --name and of NAME offers what is
    // in the tree.
    for (const char* name : {"Backup", "Bravo", "Alpha"})
        QCOMPARE(tree.Run({"write", name, "plain", "x"}).exitCode, 0);
    QCOMPARE(tree.Run({"write", "--base", "../data", "Other", "plain", "x"}).exitCode, 0);
    QProcess bash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The directory of the tool goes to the front of the search path, so that "rvqlog" means the
    // one under test and not one installed on the machine.
    env.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(RVQLOG_TOOL)).path() + QStringLiteral(":")
                                           + env.value(QStringLiteral("PATH")));
    bash.setProcessEnvironment(env);
    bash.setWorkingDirectory(tree.Path(QStringLiteral("cwd")));
    // After -c the first argument is $0, here the completion file, and the rest are the words.
    // COMP_WORDS and COMP_CWORD are what bash itself sets before a completion; the index of the
    // last word is the number of words less one.
    const QString script = QStringLiteral("source \"$0\" && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) "
                                          "; _rvqlog; printf '%s\\n' \"${COMPREPLY[@]}\"");
    // The two options keep the startup files of the user and the system out, which could otherwise
    // bring in the helper functions the test wants absent.
    bash.start(QStringLiteral("bash"), QStringList{"--norc", "--noprofile", "-c", script, RVQLOG_COMPLETION} + words);
    QVERIFY(bash.waitForFinished(60000));
    const QByteArray err = bash.readAllStandardError();
    QVERIFY2(!err.contains("command not found"), err.constData());
    // With no suggestion printf still prints one empty line, so empty parts are dropped to make
    // that an empty list.
    QStringList found = QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(found, expected);
}

void TestRvqlogTool::terminalSeesControlsAndAPager_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("pager");
    QTest::addColumn<QByteArray>("expected"); // as the terminal gets it, CR LF made LF
    const QByteArray stamp = "2024-03-05 09:05:03:007";
    // Control characters appear in caret form: escape as ^[, bell as ^G, delete as ^? and a
    // carriage return within the text as ^M. U+009B is a control character above ASCII that has no
    // caret form and is shown by its number.
    const QByteArray shown = "erase^[[2K up^[[1A title^[]0;pwned^G clip^[]52;c;aGk=^G csi<U+009B>2J del^? cr^Mx";
    QTest::newRow("short: controls shown, never sent")
        << QStringList{"--name", "Evil", "--color=never"} << QStringLiteral("cat") << QByteArray(stamp + "   " + shown + "\n");
    // The terminal turns LF into CR LF, so the record's own CR LF arrives as CR CR LF. Replacing
    // CR LF with LF leaves one CR LF, which is what the row expects.
    QTest::newRow("raw: the same, CR LF kept")
        << QStringList{"--name", "Evil", "-o", "raw"} << QStringLiteral("cat") << QByteArray(stamp + "   " + shown + "\r\n");
    // The pager marks each line it passes on, so the mark shows whether the output went through
    // it. The quotes and the blank in the value show that it is taken as a command line and not as
    // the name of a program.
    QTest::newRow("through $PAGER") << QStringList{"--name", "Evil"} << QStringLiteral("sed 's/^/paged: /'")
                                    << QByteArray("paged: " + stamp + "   " + shown + "\n");
    QTest::newRow("--no-pager") << QStringList{"--name", "Evil", "--no-pager"} << QStringLiteral("sed 's/^/paged: /'")
                                << QByteArray(stamp + "   " + shown + "\n");
}

void TestRvqlogTool::terminalSeesControlsAndAPager()
{
    // Run on a terminal of its own (script(1) gives it one).
    QFETCH(QStringList, args);
    QFETCH(QString, pager);
    QFETCH(QByteArray, expected);
    ToolTree tree;
    QVERIFY(tree.IsValid());
    // The literal is split after \x9b because a hexadecimal escape takes in every hex digit that
    // follows, and the 2 of "2J" is one.
    const QByteArray text = "erase\033[2K up\033[1A title\033]0;pwned\007 clip\033]52;c;aGk=\007 csi\xc2\x9b"
                            "2J del\x7f cr\rx";
    QCOMPARE(tree.Run({"write", "Evil", "plain", QString::fromUtf8(text)}).exitCode, 0);
    // script passes the command to a shell, so the program and each argument are put in single
    // quotes.
    QString command = QStringLiteral("'%1' show").arg(QStringLiteral(RVQLOG_TOOL));
    for (const QString& arg : args)
        command += QStringLiteral(" '%1'").arg(arg);
    QProcess terminal;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAGER"), pager);
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    terminal.setProcessEnvironment(env);
    terminal.setWorkingDirectory(tree.Path(QStringLiteral("cwd")));
    // -e makes script return the exit code of the command, without which the check below would say
    // nothing about the tool. The copy of the session that script keeps goes to /dev/null.
    terminal.start(QStringLiteral("script"), {"-qec", command, "/dev/null"});
    QVERIFY(terminal.waitForFinished(60000));
    QCOMPARE(terminal.exitCode(), 0);
    QByteArray out = terminal.readAllStandardOutput();
    out.replace("\r\n", "\n");
    QCOMPARE(out, expected);
}

// "rvqlog compress" turns the past day and the archives into NAME.log.gz;
// show prints the same records from them as from the plain files, and a
// file left twice by a compressor stopped before its last step once.
void TestRvqlogTool::showReadsCompressedArchivesAsTheirFiles()
{
    ToolTree tree;
    QVERIFY(tree.IsValid());
    const QList<ShowRecord> scenario = ShowScenario();
    for (const ShowRecord& s : scenario)
        QCOMPARE(tree.Run(s.args, QByteArray(), s.clock).exitCode, 0);
    const QString log = tree.Path(QStringLiteral("cwd/Log/"));
    // A local-mode archive of today and one of the error file.
    QVERIFY(PutFile(log + "2024-03-05/Main_000000.log", Line("2024-03-05 00:00:00:001", kUnmarked, "archived")));
    QVERIFY(PutFile(log + "Main_Error_235958.log", Line("2024-03-04 23:59:58:200", kErrorMark, "e0")));
    // Written more than 10 minutes before the clock the tool runs at.
    const QStringList files = TreeOf(log, QDir::Files);
    // The kernel stamps files with the real time and not with the frozen one, so fresh files would
    // look newer than the tool's clock. 08:00 is about an hour before 09:05:03, well past the ten
    // minutes.
    for (const QString& file : files) {
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec =
            time_t(QDateTime::fromString(QStringLiteral("2024-03-05 08:00"), QStringLiteral("yyyy-MM-dd hh:mm"))
                       .toSecsSinceEpoch());
        times[0].tv_nsec = times[1].tv_nsec = 0;
        // The path is absolute, so AT_FDCWD has no effect here. Access and modification time are
        // both set.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(log + file).constData(), times, 0), 0);
    }
    const ToolResult before = tree.Run({"show"});
    QCOMPARE(before.exitCode, 0);
    QVERIFY(before.out.contains("archived") && before.out.contains("late"));
    // list's lines without their last column, the bytes on the disk.
    auto listed = [&tree] {
        QList<QByteArray> lines = tree.Run({"list"}).out.split('\n');
        // The column of bytes has to go because compressing changes it; names, channels and times
        // must stay the same.
        for (QByteArray& line : lines)
            line = line.left(line.lastIndexOf(' '));
        return lines;
    };
    const QList<QByteArray> listedBefore = listed();

    const ToolResult compress = tree.Run({"compress", "-v"});
    QCOMPARE(compress.exitCode, 0);
    QCOMPARE(compress.err, QByteArray());
    // The four are the two daily files of 03-04, today's archive and the archive of the error
    // file. Today's daily and server-mode files stay plain, as do the error and operator files in
    // the log root.
    QVERIFY2(compress.out.startsWith("compressed 4 files, "), compress.out.constData());
    QCOMPARE(TreeOf(log, QDir::Files),
             QStringList({"2024-03-04/Aux.log.gz", "2024-03-04/Main.log.gz", "2024-03-05/Main.log",
                          "2024-03-05/Main_000000.log.gz", "2024-03-05/Srv_000001_frist.log",
                          "Aux_Operator.log", "Main_Error.log", "Main_Error_235958.log.gz"}));
    // The output is compared with that from before, so names, order and text all have to come out
    // of the compressed files unchanged.
    QCOMPARE(tree.Run({"show"}).out, before.out);
    QCOMPARE(listed(), listedBefore);
    const ToolResult json = tree.Run({"show", "-o", "json", "-t", "operation"});
    QVERIFY2(json.out.contains("\"file\":\"2024-03-04/Aux.log.gz\""), json.out.constData());

    // Stopped after the rename: the plain file is back beside its copy.
    QVERIFY(PutFile(log + "2024-03-05/Main_000000.log", Line("2024-03-05 00:00:00:001", kUnmarked, "archived")));
    QCOMPARE(tree.Run({"show"}).out, before.out);
    // A stray operand and an age that is not a number are mistakes in the call and end with 2,
    // like those of the other commands.
    QCOMPARE(tree.Run({"compress", "extra"}).exitCode, 2);
    QCOMPARE(tree.Run({"compress", "--min-age", "soon"}).exitCode, 2);
}

QTEST_GUILESS_MAIN(TestRvqlogTool)
#include "tst_rvqlogtool.moc"

// Bad input at the C interface and in Debug.ini: each gives its documented
// result or a diagnostic, never a crash, a hang or a file outside the log
// root.
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Runs a separate host process on one script of commands per case, then judges it from outside by
// its exit, its return codes, its diagnostics and the files it left. Qt Test calls a _data slot
// first and then runs the slot of the same name once per row, with a fresh temporary directory and
// host. The tests send their script through Try, which appends the closing echo and updates the
// two counters. These live as long as the test object, so cleanupTestCase can report them for the
// whole run.
class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase();

    void nullPointers_data();
    void nullPointers();
    void invalidUtf8_data();
    void invalidUtf8();
    void nameIsMatchedAfterQtsConversion_data();
    void nameIsMatchedAfterQtsConversion();
    void hugeRecordIsOneWholeLine();
    void controlCharactersKept();
    void emptyName();
    void namesNeverLeaveTheLogRoot_data();
    void namesNeverLeaveTheLogRoot();
    void badDebugIni_data();
    void badDebugIni();

private:
    // Runs one bad input and keeps the tally of the figure.
    HostResult Try(HostRun& host, Load load, const QStringList& script, int timeoutMs = 60000);

    // Counts host runs, not test functions: a function with eight rows adds eight.
    int m_nTried = 0;
    int m_nCrashes = 0;
};

namespace {

// Try echoes this text as the last command and Survived looks for it in the last line of output,
// so both must use the same constant.
const QString kEndOfScript = QStringLiteral("end of script");

// The host ran the whole script and exited normally. One that hangs counts
// as crashed: it never reaches the last line.
bool Survived(const HostResult& r)
{
    // QList::value() gives an empty string for an index out of range, so a host that printed
    // nothing (index -1) fails the comparison instead of tripping an assertion.
    return !r.crashed && r.exitCode == 0 && r.lines.value(r.lines.size() - 1) == kEndOfScript;
}

} // namespace

// Every test asserts Survived on the result, so the figure counts exactly
// the failures of that check.
HostResult TestBadInput::Try(HostRun& host, Load load, const QStringList& script, int timeoutMs)
{
    // Counted before the run, so that a host that dies or times out is still among those tried.
    ++m_nTried;
    // The script is const, so the echo goes onto a copy. It has to come last: anything after it
    // would change the line that Survived checks.
    const HostResult r = host.run(load, QStringList(script) << Cmd({"echo", kEndOfScript}), timeoutMs);
    if (!Survived(r))
        ++m_nCrashes;
    // A failed run is returned like any other. The caller asserts, because QVERIFY leaves the
    // function with a plain return and so cannot stand in one that returns a value.
    return r;
}

void TestBadInput::cleanupTestCase()
{
    // Qt Test calls this slot once, after the last test. If only some tests are selected on the
    // command line, the figure covers just those.
    qInfo("FIGURE: bad inputs tried: %d, crashes %d", m_nTried, m_nCrashes);
}

void TestBadInput::nullPointers_data()
{
    // The enum travels as an int and is cast back with Load(load) in the test.
    QTest::addColumn<int>("load");
    QTest::addColumn<QStringList>("script");
    // One entry for each Cmd of the script, in order. The echo that Try appends adds none.
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("file"); // below the application or working folder
    QTest::addColumn<QByteArray>("content");
    // Empty means that diagnostics are not checked, not that there must be none. Otherwise one
    // whole message has to equal this text.
    QTest::addColumn<QString>("diagnostic");

    const int after = int(Load::AfterApp);
    const QString ok = QStringLiteral("rc=1");
    // The log is registered with null and written with an empty string, so the row passes only if
    // both mean the same name. The file is the name plus ".log", hence plain ".log".
    QTest::newRow("Initial(null) registers the empty name")
        << after << QStringList({Cmd({"init", "@null"}), Cmd({"write", "", "0", "x"})})
        << QStringList({ok, ok}) << "Log/2024-03-05/.log" << StartBanner() + StartLine("  ", "x")
        << QString();
    // A log registered through initex has the time in its file name, here 09:05:03 after an empty
    // name, and its file starts without a banner.
    QTest::newRow("InitialEx(null name)")
        << after << QStringList({Cmd({"initex", "@null", "1"}), Cmd({"write", "", "0", "x"})})
        << QStringList({ok, ok}) << "Log/2024-03-05/_090503_frist.log" << StartLine("  ", "x")
        << QString();
    QTest::newRow("InitialAndLogPath(null name, null path)")
        << after
        << QStringList({Cmd({"initpath", "@null", "0", "@null"}), Cmd({"write", "", "2", "x"})})
        << QStringList({ok, ok}) << "Log/_Error.log" << StartLine(" ×错误：", "x") << QString();
    // Without a base directory a null path sets none: the log lies relative
    // to the working directory.
    QTest::newRow("InitialAndLogPath(null path) before the application object")
        << int(Load::BeforeApp)
        << QStringList({Cmd({"initpath", "Main", "0", "@null"}), Cmd({"write", "Main", "0", "x"})})
        << QStringList({ok, ok}) << "2024-03-05/Main.log" << StartBanner() + StartLine("  ", "x")
        << QString();
    // The reverse of the first row: registered as an empty string, written with null. Type 4 also
    // goes to the operator file, which lies directly in Log and has no banner.
    QTest::newRow("WriteLog(null name)")
        << after << QStringList({Cmd({"init", ""}), Cmd({"write", "@null", "4", "x"})})
        << QStringList({ok, ok}) << "Log/_Operator.log" << StartLine(" √操作：", "x") << QString();
    QTest::newRow("WriteLog(null text) writes an empty record")
        << after << QStringList({Cmd({"init", "Main"}), Cmd({"write", "Main", "0", "@null"})})
        << QStringList({ok, ok}) << "Log/2024-03-05/Main.log" << StartBanner() + StartLine("  ", "")
        << QString();
    // No file is named, so only the return code and the message are checked. The message ends
    // right after its label because the path that would follow is empty.
    QTest::newRow("WriteFileLog(null path) fails with a diagnostic")
        << after << QStringList({Cmd({"file", "@null", "x"})}) << QStringList({"rc=0"})
        << QString() << QByteArray() << QStringLiteral("文件打开失败：");
    // The path is relative, so the file appears in the working folder. That is where the test
    // looks for rows that do not use AfterApp.
    QTest::newRow("WriteFileLog(null text) writes an empty record")
        << int(Load::BeforeApp) << QStringList({Cmd({"file", "direct.log", "@null"})}) << QStringList({ok})
        << "direct.log" << StartLine("  ", "") << QString();
}

void TestBadInput::nullPointers()
{
    QFETCH(int, load);
    QFETCH(QStringList, script);
    QFETCH(QStringList, results);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, diagnostic);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const HostResult r = Try(host, Load(load), script);
    QVERIFY2(Survived(r), qPrintable(r.stderrText));
    QCOMPARE(r.results, results);
    // The file column is relative, and its base depends on when the library was loaded: the
    // application folder for AfterApp, the working folder otherwise.
    const QString dir = Load(load) == Load::AfterApp ? host.appDir() : host.workDir();
    if (!file.isEmpty())
        QCOMPARE(ReadFile(dir + QLatin1Char('/') + file), content);
    if (!diagnostic.isEmpty())
        QVERIFY2(r.diagnostics.contains(diagnostic), qPrintable(r.diagnostics.join('\n')));
}

void TestBadInput::invalidUtf8_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");

    // U+FFFD in UTF-8, three bytes. The rows expect one of these for each invalid byte, not one
    // per broken sequence: the two bytes E2 82 become two marks, the four bytes F4 90 80 80 become
    // four.
    const QByteArray fffd = "\xEF\xBF\xBD";
    // The literal is split because a hex escape takes in every hex digit that follows: "\xFFb"
    // would be read as one oversized escape. The byte-order mark row is split before "abc" for the
    // same reason.
    QTest::newRow("byte 0xFF") << QByteArray("a\xFF" "b") << "a" + fffd + "b";
    QTest::newRow("lone continuation byte") << QByteArray("x\x80y") << "x" + fffd + "y";
    QTest::newRow("sequence cut off at the end") << QByteArray("ok\xE2\x82") << "ok" + fffd + fffd;
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << fffd + fffd;
    QTest::newRow("surrogate half") << QByteArray("\xED\xA0\x80") << fffd + fffd + fffd;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << fffd + fffd + fffd + fffd;
    QTest::newRow("leading byte-order mark is dropped") << QByteArray("\xEF\xBB\xBF" "abc")
                                                        << QByteArray("abc");
}

void TestBadInput::invalidUtf8()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    // The same bytes go through both ways of writing, a named log and a direct file. They pass
    // through ScriptBytes because a QString holds UTF-16 and could not carry invalid UTF-8 to the
    // host unchanged.
    const HostResult r =
        Try(host, Load::AfterApp,
            {Cmd({"init", "Main"}), Cmd({"write", "Main", "2", ScriptBytes(input)}),
             Cmd({"file", host.appDir() + "/direct.log", ScriptBytes(input)})});
    QVERIFY2(Survived(r), qPrintable(r.stderrText));
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1", "rc=1"}));
    const QString log = host.appDir() + QStringLiteral("/Log/");
    // An error record is written twice, to the day's main file and to the error file. Only the
    // dated file opens with a banner.
    QCOMPARE(ReadFile(log + "2024-03-05/Main.log"), StartBanner() + StartLine(" ×错误：", written));
    QCOMPARE(ReadFile(log + "Main_Error.log"), StartLine(" ×错误：", written));
    QCOMPARE(ReadFile(host.appDir() + "/direct.log"), StartLine("  ", written));
}

void TestBadInput::nameIsMatchedAfterQtsConversion_data()
{
    // The doubled backslashes leave the escape itself in the script: "a\\xff" is five characters
    // here and becomes the letter a and the byte FF in the host.
    QTest::addColumn<QString>("registered");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("file"); // below Log/2024-03-05/, empty: none
    QTest::newRow("invalid byte, both") << "a\\xff" << "a\\xff" << QStringLiteral("a\uFFFD.log");
    QTest::newRow("byte-order mark registered") << "\\xef\\xbb\\xbfMain" << "Main" << "Main.log";
    QTest::newRow("byte-order mark written") << "Main" << "\\xef\\xbb\\xbfMain" << "Main.log";
    // Qt drops one mark: registered as U+FEFF Main, written as Main.
    QTest::newRow("two marks registered, one written")
        << "\\xef\\xbb\\xbf\\xef\\xbb\\xbfMain" << "\\xef\\xbb\\xbfMain" << QString();
}

void TestBadInput::nameIsMatchedAfterQtsConversion()
{
    QFETCH(QString, registered);
    QFETCH(QString, written);
    QFETCH(QString, file);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    // Names are compared after the same conversion as they are registered.
    const HostResult r = Try(host, Load::AfterApp,
                             {Cmd({"init", registered}), Cmd({"write", written, "0", "x"})});
    QVERIFY2(Survived(r), qPrintable(r.stderrText));
    // The write returns 1 even in the last row, where the name matches no registered log, so the
    // return code cannot show a mismatch. The list of files below does.
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1"}));
    const QString day = host.appDir() + QStringLiteral("/Log/2024-03-05/");
    // A missing directory also gives an empty list, so the row without a file passes whether or
    // not the day's directory was made.
    QStringList files = QDir(day).entryList(QDir::Files);
    QCOMPARE(files, file.isEmpty() ? QStringList() : QStringList(file));
    if (!file.isEmpty())
        QCOMPARE(ReadFile(day + file), StartBanner() + StartLine("  ", "x"));
}

void TestBadInput::hugeRecordIsOneWholeLine()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    // 16 MiB of valid UTF-8 with multi-byte characters throughout.
    const QByteArray unit = "汉字abcdefghij";
    // Two characters of three bytes and ten of one make a unit of 16 bytes, repeated 1048576
    // times. The next check fails if a changed unit no longer divides 16 MiB evenly.
    const QByteArray text = unit.repeated(16 * 1024 * 1024 / unit.size());
    QCOMPARE(text.size(), 16 * 1024 * 1024);
    const QString field = QString::fromUtf8(text);
    const QString direct = host.appDir() + QStringLiteral("/direct.log");
    const HostResult r = Try(host, Load::AfterApp,
                             {Cmd({"init", "Main"}), Cmd({"write", "Main", "0", field}),
                              Cmd({"file", direct, field})});
    QVERIFY2(Survived(r), qPrintable(r.stderrText));
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1", "rc=1"}));
    const QByteArray line = StartLine("  ", text);
    // Comparing the whole file shows that the record was neither cut nor split. It is larger than
    // the 10485760 bytes at which the next record would archive the file, but no further record
    // follows, so it stays under its own name.
    QVERIFY(ReadFile(host.appDir() + QStringLiteral("/Log/2024-03-05/Main.log")) == StartBanner() + line);
    QVERIFY(ReadFile(direct) == line);
}

void TestBadInput::controlCharactersKept()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    QByteArray text = "a\rb\nc\r\nd:";
    // Starts at 1 because a zero byte would end the C string. Tab, line feed and carriage return
    // are covered again here, on top of the line breaks above.
    for (char c = 1; c < 0x20; ++c)
        text += c;
    // Split because "e" is a hex digit and would otherwise become part of the escape.
    text += "\x7F" "end";
    const QString direct = host.appDir() + QStringLiteral("/direct.log");
    const HostResult r =
        Try(host, Load::AfterApp,
            {Cmd({"init", "Main"}), Cmd({"write", "Main", "2", ScriptBytes(text)}),
             Cmd({"file", direct, ScriptBytes(text)})});
    QVERIFY2(Survived(r), qPrintable(r.stderrText));
    QCOMPARE(r.results, QStringList({"rc=1", "rc=1", "rc=1"}));
    const QString log = host.appDir() + QStringLiteral("/Log/");
    // Line breaks inside the text are neither escaped nor removed, so one record can take up
    // several lines of the file.
    QCOMPARE(ReadFile(log + "2024-03-05/Main.log"), StartBanner() + StartLine(" ×错误：", text));
    QCOMPARE(ReadFile(log + "Main_Error.log"), StartLine(" ×错误：", text));
    QCOMPARE(ReadFile(direct), StartLine("  ", text));
}

void TestBadInput::emptyName()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    // Must be in place before the host starts, since the settings are read at load. Debug=1 lets
    // debug records through and MergeDebugLog=0 sends them to a file of their own.
    QVERIFY(PutFile(host.appDir() + QStringLiteral("/Debug.ini"),
                    "[system]\nDebug=1\nMergeDebugLog=0\n"));
    const HostResult r = Try(host, Load::AfterApp,
                             {Cmd({"init", ""}), Cmd({"write", "", "0", "plain"}),
                              Cmd({"write", "", "1", "debug"}), Cmd({"write", "", "2", "error"}),
                              Cmd({"write", "", "4", "operation"})});
    QVERIFY2(Survived(r), qPrintable(r.stderrText));
    const QString log = host.appDir() + QStringLiteral("/Log/");
    // Holds the plain, error and operator records in the order written. The debug record is absent
    // because it goes to _Debug.log alone.
    QCOMPARE(ReadFile(log + "2024-03-05/.log"),
             StartBanner() + StartLine("  ", "plain") + StartLine(" ×错误：", "error")
                 + StartLine(" √操作：", "operation"));
    QCOMPARE(ReadFile(log + "2024-03-05/_Debug.log"), StartBanner() + StartLine(" ~调试：", "debug"));
    QCOMPARE(ReadFile(log + "_Error.log"), StartLine(" ×错误：", "error"));
    QCOMPARE(ReadFile(log + "_Operator.log"), StartLine(" √操作：", "operation"));
}

void TestBadInput::namesNeverLeaveTheLogRoot_data()
{
    QTest::addColumn<int>("load");
    QTest::addColumn<QString>("name");

    // "." and ".." are harmless as names because a suffix follows: they give "..log" and "...log",
    // ordinary files. The furthest climb is "x/../../../../y" from the working directory, which
    // would end at 1/2/y, still inside the tree that is searched.
    const QStringList names = {"../../x", "a/b", "/abs", "x/../../../../y", "..", "../", "."};
    for (const QString& name : names) {
        QTest::addRow("%s, log root beside the application", qPrintable(name))
            << int(Load::AfterApp) << name;
        QTest::addRow("%s, log root in the working directory", qPrintable(name))
            << int(Load::BeforeApp) << name;
    }
}

void TestBadInput::namesNeverLeaveTheLogRoot()
{
    QFETCH(int, load);
    QFETCH(QString, name);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Deep enough that every ".." in the names stays inside the scanned tree.
    HostRun host(tmp.path() + QStringLiteral("/1/2/3/4"));
    const bool beside = Load(load) == Load::AfterApp;
    // Before the application object, and with no path given, the log root
    // is empty and the log lies relative to the working directory.
    const QString root = beside ? host.appDir() + QStringLiteral("/Log/") : host.workDir() + '/';
    if (beside)
        QVERIFY(PutFile(host.appDir() + QStringLiteral("/Debug.ini"),
                        "[system]\nDebug=1\nMergeDebugLog=0\n"));
    // A second log, registered through initex, puts the same name through the other file naming:
    // "a/b" becomes "a/b-s_090503_frist.log".
    const QString server = name + QStringLiteral("-s");
    QStringList script = {Cmd({"init", name}), Cmd({"initex", server, "1"})};
    for (const QString& log : {name, server}) {
        for (const char* type : {"0", "1", "2", "4", "5"})
            script << Cmd({"write", log, type, "x"});
    }
    const HostResult r = Try(host, Load(load), script);
    QVERIFY2(Survived(r), qPrintable(r.stderrText));

    // What the setup itself may leave outside the log root. Entries are permitted, not required,
    // so one list serves both load modes. The Log directory is named because its own entry lacks
    // the trailing slash and does not count as inside the root.
    const QStringList fixture = {"1", "1/2", "1/2/3", "1/2/3/4", "1/2/3/4/app",
                                 "1/2/3/4/app/testhost_loaded", "1/2/3/4/app/testhost_linked",
                                 "1/2/3/4/app/Debug.ini", "1/2/3/4/clock.txt", "1/2/3/4/cwd",
                                 "1/2/3/4/app/Log"};
    // relativeFilePath drops the trailing slash, so it is added again. Without it a sibling whose
    // name merely begins with "Log" would pass as inside the root.
    const QString logRoot = QDir(tmp.path()).relativeFilePath(root) + '/';
    QStringList inLogRoot;
    for (const QString& entry : TreeOf(tmp.path())) {
        if (entry.startsWith(logRoot))
            inLogRoot << entry.mid(logRoot.size());
        else
            QVERIFY2(fixture.contains(entry), qPrintable("outside the log root: " + entry));
    }
    if (name.contains(QLatin1Char('/'))) {
        // Such a name never gets a file: every record reports its path,
        // which is relative when the log root is empty.
        QCOMPARE(inLogRoot, QStringList({"2024-03-05"}));
        const QString failed = QStringLiteral("文件打开失败：") + (beside ? root : QString());
        QVERIFY(r.diagnostics.contains(failed + "2024-03-05/" + name + ".log"));
        QVERIFY(r.diagnostics.contains(failed + name + "_Error.log"));
        QVERIFY(r.diagnostics.contains(failed + name + "_Operator.log"));
        QVERIFY(r.diagnostics.contains(failed + "2024-03-05/" + server + "_090503_frist.log"));
        // Debug records pass only where the Debug.ini beside the host lets them.
        if (beside)
            QVERIFY(r.diagnostics.contains(failed + "2024-03-05/" + name + "_Debug.log"));
    } else {
        QVERIFY(inLogRoot.contains("2024-03-05/" + name + ".log"));
    }
}

void TestBadInput::badDebugIni_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("debug");
    QTest::addColumn<QString>("ip");

    const QString noIp = QStringLiteral("rc=0 buf=") + QString("5a").repeated(20);
    QTest::newRow("binary garbage") << "garbage" << 0 << noIp;
    // Both keys are valid, so reading them would give debug 1 and an address. The expected 0 shows
    // that they were not taken.
    QTest::newRow("20 MiB, its keys at the end: too long to be read") << "huge" << 0 << noIp;
    QTest::newRow("20 MiB on one line") << "one long line" << 0 << noIp;
    QTest::newRow("a directory") << "directory" << 0 << noIp;
    QTest::newRow("a dangling symbolic link") << "dangling link" << 0 << noIp;
    QTest::newRow("a FIFO nobody writes to") << "fifo" << 0 << noIp;
    QTest::newRow("a link to an endless device") << "device" << 0 << noIp;
}

void TestBadInput::badDebugIni()
{
    QFETCH(QString, kind);
    QFETCH(int, debug);
    QFETCH(QString, ip);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString ini = host.appDir() + QStringLiteral("/Debug.ini");
    const QByteArray path = QFile::encodeName(ini);
    if (kind == QLatin1String("garbage")) {
        QByteArray bytes;
        // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
        // unsigned product wraps at 32 bits, and the top byte is used because the low bits of such
        // a generator repeat quickly: the first step gives 3554416254, whose top byte is D3.
        quint32 x = 12345;
        for (int i = 0; i < 65536; ++i) {
            x = x * 1103515245u + 12345u;
            bytes += char(x >> 24);
        }
        QVERIFY(PutFile(ini, bytes));
    } else if (kind == QLatin1String("huge")) {
        QVERIFY(PutFile(ini, "[system]\r\n" + QByteArray("; padding\r\n").repeated(2 * 1024 * 1024)
                                 + "Debug=1\r\nLocalIP=10.1.2.3\r\n"));
    } else if (kind == QLatin1String("one long line")) {
        // A number of about twenty million digits, far beyond what an integer can hold.
        QVERIFY(PutFile(ini, "[system]\r\nDebug=" + QByteArray(20 * 1024 * 1024, '7')));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(ini));
    } else if (kind == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(host.root() + QStringLiteral("/nowhere.ini"), ini));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does,
        // so a plain open would hang the host at load.
        QCOMPARE(::mkfifo(path.constData(), 0666), 0);
    } else {
        // The device never reports an end, so reading until end of file would not return.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), ini));
    }
    // The file is read at load and again by the first record more than
    // 120 seconds later.
    const HostResult r =
        Try(host, Load::AfterApp,
            {NamedCmd("debug-at-load", {"debug"}), Cmd({"init", "Main"}),
             Cmd({"write", "Main", "1", "debug"}), NamedCmd("ip-at-load", {"ip", "16"}),
             Clock("2024-03-05 09:07:04.000"), Cmd({"write", "Main", "0", "later"}),
             NamedCmd("debug-refreshed", {"debug"})},
            20000);
    // The run had 20 seconds instead of the default 60, so a host stuck on the FIFO or the device
    // is reported sooner. The clock step to 09:07:04.000 is more than 120 seconds after any moment
    // within 09:05:03.
    QVERIFY2(Survived(r), qPrintable(r.stderrText));
    const QString on = QStringLiteral("rc=%1").arg(debug);
    // Covers the init and the two writes. The named steps are looked up by name below and are not
    // in this list.
    QCOMPARE(r.results, AllDone(3));
    QCOMPARE(r.step("debug-at-load"), on);
    QCOMPARE(r.step("ip-at-load"), ip);
    QCOMPARE(r.step("debug-refreshed"), on);
    const QByteArray later = Line("2024-03-05 09:07:04:000", "  ", "later");
    // With debug 0 the debug record leaves no trace, so the later record is the one that opens the
    // file and the banner carries its time, 09:07:04, not the start time.
    QCOMPARE(ReadFile(host.appDir() + QStringLiteral("/Log/2024-03-05/Main.log")),
             debug ? StartBanner() + StartLine(" ~调试：", "debug") + later
                   : Banner("2024-03-05 09:07:04:000") + later);
}

// Runs the tests under a QCoreApplication, which needs no display. The moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"

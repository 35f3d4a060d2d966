// With RVQLOG_CRASH_RECORD=1 a host that dies of a fatal signal or an
// uncaught exception leaves one error record saying so in every log's
// error file, and still dies of the same signal; without it, nothing of
// the host's signal handling changes.
#include "testfiles.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The child hosts are built like this test: under AddressSanitizer its own
// handlers for the fault signals would end them with its report and exit
// status instead, so they are told to leave those signals to the host.
void KeepFaultSignalsFromSanitizer(HostRun& host)
{
#if defined(__SANITIZE_ADDRESS__)
    const QString options = qEnvironmentVariable("ASAN_OPTIONS");
    host.setEnv(QStringLiteral("ASAN_OPTIONS"),
                options + QStringLiteral(":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"));
#else
    Q_UNUSED(host);
#endif
}

// The record's lines: the head, then one "  #N 0x..." line per frame.
QList<QByteArray> RecordLines(const QByteArray& file)
{
    QList<QByteArray> lines = CrLfLines(file);
    for (QByteArray& line : lines)
        line.chop(2);
    return lines;
}

} // namespace

class TestCrashRecord : public QObject {
    Q_OBJECT

private slots:
    void everyCrashLeavesARecordAndItsSignal_data();
    void everyCrashLeavesARecordAndItsSignal();
    void theHostsPreviousHandlerRunsAfterTheRecord();
    void withoutTheSwitchNothingIsInstalled_data();
    void withoutTheSwitchNothingIsInstalled();
};

void TestCrashRecord::everyCrashLeavesARecordAndItsSignal_data()
{
    QTest::addColumn<int>("load");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    // The head after the error mark, up to the thread id.
    QTest::addColumn<QString>("head");
    struct Kind {
        const char* name;
        const char* kind;
        int signal;
        const char* head;
    };
    const Kind kinds[] = {
        {"null pointer", "segv", SIGSEGV, "崩溃：SIGSEGV，地址 0x0，线程 "},
        {"read past a mapped file's end", "bus", SIGBUS, "崩溃：SIGBUS，地址 0x[0-9a-f]+，线程 "},
        {"division by zero", "fpe", SIGFPE, "崩溃：SIGFPE，地址 0x[0-9a-f]+，线程 "},
        {"trap instruction", "ill", SIGILL, "崩溃：SIGILL，地址 0x[0-9a-f]+，线程 "},
        {"abort", "abort", SIGABRT, "崩溃：SIGABRT，线程 "},
        {"uncaught exception", "throw", SIGABRT,
         "崩溃：未捕获的异常 std::runtime_error：no reply from 10\\.0\\.0\\.7，线程 "},
        {"stack overflow", "overflow", SIGSEGV, "崩溃：SIGSEGV，地址 0x[0-9a-f]+，线程 "},
        {"stack overflow in a thread that wrote a record", "threadoverflow", SIGSEGV,
         "崩溃：SIGSEGV，地址 0x[0-9a-f]+，线程 "},
        {"null pointer while another thread holds the log's lock", "lockheld", SIGSEGV,
         "崩溃：SIGSEGV，地址 0x0，线程 "},
    };
    for (const Kind& k : kinds) {
        for (const Load load : {Load::BeforeApp, Load::AfterApp}) {
            const char* how = load == Load::BeforeApp ? "linked" : "loaded";
            QTest::addRow("%s, %s", k.name, how)
                << int(load) << QString::fromLatin1(k.kind) << k.signal << QString::fromUtf8(k.head);
        }
    }
}

void TestCrashRecord::everyCrashLeavesARecordAndItsSignal()
{
    QFETCH(int, load);
    QFETCH(QString, kind);
    QFETCH(int, signal);
    QFETCH(QString, head);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setEnv(QStringLiteral("RVQLOG_CRASH_RECORD"), QStringLiteral("1"));
    KeepFaultSignalsFromSanitizer(host);
    const bool before = Load(load) == Load::BeforeApp;
    const QString base = BaseDirFor(host, Load(load));
    QVERIFY(QDir().mkpath(base));
    const QString log = base + QStringLiteral("/Log/");
    // A large main file, so that the file size limit of "lockheld" is far
    // above anything the error files take.
    const QString mainFile = log + QStringLiteral("2024-03-05/Main.log");
    QVERIFY(PutFile(mainFile, QByteArray(), 1 << 20));

    const QStringList script = {
        before ? Cmd({"initpath", "Main", "0", base}) : Cmd({"init", "Main"}),
        Cmd({"initex", "Srv", "1"}),
        Cmd({"write", "Main", "2", "before the crash"}),
        Cmd({"crash", kind, "Main", mainFile}),
    };
    const HostResult r = host.run(Load(load), script);
    QVERIFY2(r.crashed, qPrintable(r.stderrText));
    QCOMPARE(r.exitCode, signal);

    // The error record written before stays first; the crash record follows
    // in the same file, and alone in the other log's.
    const QByteArray earlier = StartLine(kErrorMark, "before the crash");
    const QByteArray mainErrors = ReadFile(log + QStringLiteral("Main_Error.log"));
    QVERIFY(mainErrors.startsWith(earlier));
    const QByteArray record = mainErrors.mid(earlier.size());
    QCOMPARE(ReadFile(log + QStringLiteral("Srv_Error.log")), record);

    const QList<QByteArray> lines = RecordLines(record);
    QVERIFY(lines.size() >= 2);
    const QRegularExpression first(QStringLiteral("^") + QRegularExpression::escape(QString::fromUtf8(StartStamp() + " " + kErrorMark))
                                   + head + QStringLiteral("[0-9]+$"));
    QVERIFY2(first.match(QString::fromUtf8(lines.first())).hasMatch(), lines.first().constData());
    // Every frame has its address and the module with the offset in it,
    // which addr2line takes; the host's own code is among them.
    const QRegularExpression frame(QStringLiteral("^  #[0-9]+ 0x[0-9a-f]+( \\S+\\+0x[0-9a-f]+)? \\(.+\\+0x[0-9a-f]+\\)$"));
    bool hostFrame = false;
    for (int i = 1; i < lines.size(); ++i) {
        QVERIFY2(frame.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
        QVERIFY(lines.at(i).startsWith("  #" + QByteArray::number(i - 1) + " "));
        hostFrame = hostFrame || lines.at(i).contains("/testhost_");
    }
    QVERIFY(hostFrame);
}

void TestCrashRecord::theHostsPreviousHandlerRunsAfterTheRecord()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    host.setEnv(QStringLiteral("RVQLOG_CRASH_RECORD"), QStringLiteral("1"));
    host.setEnv(QStringLiteral("TESTHOST_PREVIOUS_HANDLER"), QStringLiteral("1"));
    KeepFaultSignalsFromSanitizer(host);
    const HostResult r = host.run(Load::AfterApp, {Cmd({"init", "Main"}), Cmd({"crash", "segv"})});
    // The host's handler returned: the default action followed.
    QVERIFY(r.crashed);
    QCOMPARE(r.exitCode, SIGSEGV);
    QCOMPARE(r.lines.count(QStringLiteral("previous handler")), 1);
    const QByteArray errors = ReadFile(host.appDir() + QStringLiteral("/Log/Main_Error.log"));
    QVERIFY(errors.startsWith(StartStamp() + " " + kErrorMark + "崩溃：SIGSEGV，地址 0x0，线程 "));
}

void TestCrashRecord::withoutTheSwitchNothingIsInstalled_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("diagnostics");
    QTest::newRow("unset") << QString() << QStringList();
    QTest::newRow("empty") << QStringLiteral("") << QStringList();
    QTest::newRow("0") << QStringLiteral("0") << QStringList();
    QTest::newRow("yes is no value") << QStringLiteral("yes")
                                     << QStringList({QStringLiteral("崩溃记录设置无效：yes")});
}

void TestCrashRecord::withoutTheSwitchNothingIsInstalled()
{
    QFETCH(QString, value);
    QFETCH(QStringList, diagnostics);
    for (const Load load : {Load::BeforeApp, Load::AfterApp}) {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        HostRun host(tmp.path());
        if (!value.isNull())
            host.setEnv(QStringLiteral("RVQLOG_CRASH_RECORD"), value);
        KeepFaultSignalsFromSanitizer(host);
        const QString base = BaseDirFor(host, load);
        QVERIFY(QDir().mkpath(base));
        const HostResult r = host.run(load, {Cmd({"initpath", "Main", "0", base}),
                                             Cmd({"dispositions"}), Cmd({"crash", "segv"})});
        // Linked, the library reads the value before main() installs the
        // host's message handler: Qt's own prints the message.
        const QStringList messages = load == Load::AfterApp
            ? r.diagnostics
            : r.stderrText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(messages.filter(QStringLiteral("崩溃")), diagnostics);
        QCOMPARE(r.lines.filter(QStringLiteral("dispositions=")),
                 QStringList({QStringLiteral("dispositions=SIGSEGV:default SIGBUS:default "
                                             "SIGFPE:default SIGILL:default SIGABRT:default "
                                             "terminate:unchanged")}));
        QVERIFY(r.crashed);
        QCOMPARE(r.exitCode, SIGSEGV);
        QVERIFY(!QFile::exists(base + QStringLiteral("/Log/Main_Error.log")));
    }
}

QTEST_GUILESS_MAIN(TestCrashRecord)
#include "tst_crashrecord.moc"

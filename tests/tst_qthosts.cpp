// Qt programs that send their Qt messages into a log: a handler that calls
// back into the library never hangs it, in either load order, and the
// bridge of rvqlog_qt.h puts every message, a fatal one included, into the
// files.
#include "testfiles.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kRetentionToday = "删除日志时间：2024-03-05";
const QByteArray kRetentionCutOff = "比这个日期小的，全部删掉：2023-09-07";

// A host that hangs is stopped after this long and fails its test.
const int kHangTimeoutMs = 20000;

// A host in a fresh tree that logs as App below its base directory.
struct AppHost {
    QTemporaryDir tmp;
    HostRun host{tmp.path()};
    Load load;
    QString base;

    explicit AppHost(int nLoad)
        : load(Load(nLoad))
        , base(BaseDirFor(host, load))
    {
        QDir().mkpath(base);
    }
    // Registers App, as each load order does it.
    QString Register() const
    {
        return load == Load::BeforeApp ? Cmd({"initpath", "App", "0", base}) : Cmd({"init", "App"});
    }
    HostResult Run(const QStringList& script) { return host.run(load, script, kHangTimeoutMs); }
    QString Log(const QString& file) const { return base + QStringLiteral("/Log/") + file; }
    QString DailyLog() const { return Log(QStringLiteral("2024-03-05/App.log")); }
};

} // namespace

class TestQtHosts : public QObject {
    Q_OBJECT

private slots:
    void handWrittenHandlerDoesNotHang_data();
    void handWrittenHandlerDoesNotHang();
    void handlerThatExitsEndsTheHost_data();
    void handlerThatExitsEndsTheHost();
    void bridgeWritesEveryMessage_data();
    void bridgeWritesEveryMessage();
    void fatalMessageReachesTheFileBeforeAbort_data();
    void fatalMessageReachesTheFileBeforeAbort();
    void fatalMessageReachesTheFilesBeforeThePreviousHandlerExits_data();
    void fatalMessageReachesTheFilesBeforeThePreviousHandlerExits();
    void loggingRulesSilenceExactlyTheLibrary_data();
    void loggingRulesSilenceExactlyTheLibrary();
};

void TestQtHosts::handWrittenHandlerDoesNotHang_data()
{
    AddLoadRows();
}

// The handler of a first try: every message a record, no precautions. The
// library's diagnostics reach it after the lock is released, so its
// records are ordinary ones; the path diagnostic its own first record
// raises goes to standard error instead of back into the handler.
void TestQtHosts::handWrittenHandlerDoesNotHang()
{
    QFETCH(int, load);
    AppHost app(load);
    const HostResult r = app.Run({Cmd({"handler", "App"}), app.Register(),
                                  Cmd({"write", "App", "0", "after"}), Cmd({"echo", "end"})});
    QCOMPARE(r.lines.value(r.lines.size() - 1), QStringLiteral("end"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, AllDone(2));
    QCOMPARE(ReadFile(app.DailyLog()),
             StartBanner() + StartLine(kCommonMark, kRetentionToday)
                 + StartLine(kCommonMark, kRetentionCutOff) + StartLine(kUnmarked, "after"));
    // The handler still saw every diagnostic sent to Qt, in order.
    QCOMPARE(r.diagnostics,
             QStringList({QString::fromUtf8(kRetentionToday), QString::fromUtf8(kRetentionCutOff)}));
    QCOMPARE(r.stderrText, QStringLiteral("日志路径：") + app.DailyLog() + QLatin1Char('\n'));
}

void TestQtHosts::handlerThatExitsEndsTheHost_data()
{
    AddLoadRows();
}

// exit() from the handler, inside the call that sent the diagnostic: the
// library's exit waits for the calls in flight, but not for that one.
void TestQtHosts::handlerThatExitsEndsTheHost()
{
    QFETCH(int, load);
    AppHost app(load);
    const HostResult r = app.Run({Cmd({"exitonmessage", "7"}), app.Register(), Cmd({"echo", "not reached"})});
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 7); // a host that hung was stopped with 0
    QCOMPARE(r.diagnostics, QStringList({QString::fromUtf8(kRetentionToday)}));
    QVERIFY(!r.lines.contains(QStringLiteral("not reached")));
}

void TestQtHosts::bridgeWritesEveryMessage_data()
{
    AddLoadRows();
}

void TestQtHosts::bridgeWritesEveryMessage()
{
    QFETCH(int, load);
    AppHost app(load);
    QVERIFY(PutDebugIni(app.base, "[system]\r\nDebug=1\r\n"));

    // Installed again after registration with category and place: the
    // second installation keeps chaining the printing handler, not itself.
    const QStringList script = {
        Cmd({"bridge", "App", "0"}),
        app.Register(),
        Cmd({"bridge", "App", "3"}),
        Cmd({"qmsg", "debug", "d1"}),
        Cmd({"qmsg", "info", "i1", "net"}),
        Cmd({"qmsg", "warning", "w1"}),
        Cmd({"qmsg", "critical", "c1", "net"}),
        Cmd({"echo", "end"}),
    };
    const HostResult r = app.Run(script);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines.value(r.lines.size() - 1), QStringLiteral("end"));
    QCOMPARE(r.diagnostics,
             QStringList({QString::fromUtf8(kRetentionToday), QString::fromUtf8(kRetentionCutOff),
                          "d1", "i1", "w1", "c1"}));

    const QList<QByteArray> lines = CrLfLines(ReadFile(app.DailyLog()));
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], StartBanner());
    QCOMPARE(lines[1], StartLine(kDebugMark, kRetentionToday));
    QCOMPARE(lines[2], StartLine(kDebugMark, kRetentionCutOff));
    // The place is this host's source file and the line of its call.
    const QRegularExpression place(QStringLiteral("^ \\(/.+/testhost\\.cpp:[0-9]+\\)\r\n$"));
    const QList<QByteArray> texts = {
        kDebugMark + "d1",
        kCommonMark + "net: i1",
        kErrorMark + "w1",
        kErrorMark + "net: c1",
    };
    for (int i = 0; i < texts.size(); ++i) {
        const QByteArray& line = lines[3 + i];
        const QByteArray head = StartStamp() + ' ' + texts[i];
        QVERIFY2(line.startsWith(head), line.constData());
        QVERIFY2(place.match(QString::fromUtf8(line.mid(head.size()))).hasMatch(), line.constData());
    }
    const QByteArray errors = ReadFile(app.Log(QStringLiteral("App_Error.log")));
    QCOMPARE(CrLfLines(errors).size(), 2);
    QVERIFY(errors.startsWith(StartStamp() + ' ' + kErrorMark + "w1 ("));
}

void TestQtHosts::fatalMessageReachesTheFileBeforeAbort_data()
{
    AddLoadRows();
}

void TestQtHosts::fatalMessageReachesTheFileBeforeAbort()
{
    QFETCH(int, load);
    AppHost app(load);
    const HostResult r = app.Run({Cmd({"bridge", "App", "0"}), app.Register(),
                                  Cmd({"qmsg", "fatal", "boom"}), Cmd({"echo", "not reached"})});
    QVERIFY(r.crashed);
    QVERIFY(!r.lines.contains(QStringLiteral("not reached")));
    QVERIFY(r.diagnostics.contains(QStringLiteral("boom")));
    // Debug records are off: the library's own diagnostics stay out.
    QCOMPARE(ReadFile(app.DailyLog()), StartBanner() + StartLine(kErrorMark, "fatal: boom"));
    QCOMPARE(ReadFile(app.Log(QStringLiteral("App_Error.log"))),
             StartLine(kErrorMark, "fatal: boom"));
}

void TestQtHosts::fatalMessageReachesTheFilesBeforeThePreviousHandlerExits_data()
{
    AddLoadRows();
}

// The handler the bridge chains ends the program itself on the fatal
// message, before Qt could abort: the record is in both files all the same.
void TestQtHosts::fatalMessageReachesTheFilesBeforeThePreviousHandlerExits()
{
    QFETCH(int, load);
    AppHost app(load);
    const HostResult r = app.Run({app.Register(), Cmd({"exitonmessage", "3"}), Cmd({"bridge", "App", "0"}),
                                  Cmd({"qmsg", "fatal", "boom"}), Cmd({"echo", "not reached"})});
    QVERIFY(!r.crashed);
    QCOMPARE(r.exitCode, 3);
    QVERIFY(!r.lines.contains(QStringLiteral("not reached")));
    QVERIFY(ReadFile(app.DailyLog()).endsWith(StartLine(kErrorMark, "fatal: boom")));
    QCOMPARE(ReadFile(app.Log(QStringLiteral("App_Error.log"))), StartLine(kErrorMark, "fatal: boom"));
}

void TestQtHosts::loggingRulesSilenceExactlyTheLibrary_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QStringList>("expected"); // "library" (its retention lines), "own" (the host's)
    QTest::newRow("no rules: the library's messages, as they were") << QString() << QStringList{"library", "own"};
    QTest::newRow("rvqlog.debug=false: only the host's own") << QStringLiteral("rvqlog.debug=false")
                                                            << QStringList{"own"};
    QTest::newRow("*.debug=false: none") << QStringLiteral("*.debug=false") << QStringList{};
    QTest::newRow("another category's rule leaves them") << QStringLiteral("door.debug=false")
                                                         << QStringList{"library"};
}

void TestQtHosts::loggingRulesSilenceExactlyTheLibrary()
{
    QFETCH(QString, rules);
    QFETCH(QStringList, expected);
    QTemporaryDir tmp;
    HostRun host(tmp.path());
    QDir().mkpath(host.appDir());
    if (!rules.isEmpty())
        host.setEnv(QStringLiteral("QT_LOGGING_RULES"), rules);
    const HostResult r = host.run(Load::AfterApp, {Cmd({"init", "App"}), Cmd({"qmsg", "debug", "left open", "door"})});
    QCOMPARE(r.exitCode, 0);
    const bool bLibrary = r.diagnostics.contains(QString::fromUtf8(kRetentionToday))
        && r.diagnostics.contains(QString::fromUtf8(kRetentionCutOff));
    QCOMPARE(bLibrary, expected.contains(QStringLiteral("library")));
    QCOMPARE(r.diagnostics.contains(QStringLiteral("left open")), expected.contains(QStringLiteral("own")));
    if (!expected.contains(QStringLiteral("library"))) {
        for (const QString& d : r.diagnostics)
            QVERIFY2(d == QLatin1String("left open"), qPrintable(d));
    }
}

QTEST_GUILESS_MAIN(TestQtHosts)
#include "tst_qthosts.moc"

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

// Registers App below base, as each load order does it.
QString RegisterApp(Load load, const QString& base)
{
    return load == Load::BeforeApp ? Cmd({"initpath", "App", "0", base}) : Cmd({"init", "App"});
}

QString AppLog(const QString& base)
{
    return base + QStringLiteral("/Log/2024-03-05/App.log");
}

} // namespace

class TestQtHosts : public QObject {
    Q_OBJECT

private slots:
    void handWrittenHandlerDoesNotHang_data();
    void handWrittenHandlerDoesNotHang();
    void bridgeWritesEveryMessage_data();
    void bridgeWritesEveryMessage();
    void fatalMessageReachesTheFileBeforeAbort_data();
    void fatalMessageReachesTheFileBeforeAbort();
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
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString base = BaseDirFor(host, Load(load));
    QVERIFY(QDir().mkpath(base));

    const HostResult r = host.run(Load(load),
                                  {Cmd({"handler", "App"}), RegisterApp(Load(load), base),
                                   Cmd({"write", "App", "0", "after"}), Cmd({"echo", "end"})},
                                  kHangTimeoutMs);
    QCOMPARE(r.lines.value(r.lines.size() - 1), QStringLiteral("end"));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.results, AllDone(2));
    QCOMPARE(ReadFile(AppLog(base)),
             StartBanner() + StartLine(kCommonMark, kRetentionToday)
                 + StartLine(kCommonMark, kRetentionCutOff) + StartLine(kUnmarked, "after"));
    // The handler still saw every diagnostic sent to Qt, in order.
    QCOMPARE(r.diagnostics,
             QStringList({QString::fromUtf8(kRetentionToday), QString::fromUtf8(kRetentionCutOff)}));
    QCOMPARE(r.stderrText, QStringLiteral("日志路径：") + AppLog(base) + QLatin1Char('\n'));
}

void TestQtHosts::bridgeWritesEveryMessage_data()
{
    AddLoadRows();
}

void TestQtHosts::bridgeWritesEveryMessage()
{
    QFETCH(int, load);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString base = BaseDirFor(host, Load(load));
    QVERIFY(QDir().mkpath(base));
    QVERIFY(PutDebugIni(base, "[system]\r\nDebug=1\r\n"));

    // Installed again after registration with category and place: the
    // second installation keeps chaining the printing handler, not itself.
    const QStringList script = {
        Cmd({"bridge", "App", "0"}),
        RegisterApp(Load(load), base),
        Cmd({"bridge", "App", "3"}),
        Cmd({"qmsg", "debug", "d1"}),
        Cmd({"qmsg", "info", "i1", "net"}),
        Cmd({"qmsg", "warning", "w1"}),
        Cmd({"qmsg", "critical", "c1", "net"}),
        Cmd({"echo", "end"}),
    };
    const HostResult r = host.run(Load(load), script, kHangTimeoutMs);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines.value(r.lines.size() - 1), QStringLiteral("end"));
    QCOMPARE(r.diagnostics,
             QStringList({QString::fromUtf8(kRetentionToday), QString::fromUtf8(kRetentionCutOff),
                          "d1", "i1", "w1", "c1"}));

    const QList<QByteArray> lines = CrLfLines(ReadFile(AppLog(base)));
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
    const QByteArray errors = ReadFile(base + QStringLiteral("/Log/App_Error.log"));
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
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    HostRun host(tmp.path());
    const QString base = BaseDirFor(host, Load(load));
    QVERIFY(QDir().mkpath(base));

    const HostResult r = host.run(Load(load),
                                  {Cmd({"bridge", "App", "0"}), RegisterApp(Load(load), base),
                                   Cmd({"qmsg", "fatal", "boom"}), Cmd({"echo", "not reached"})},
                                  kHangTimeoutMs);
    QVERIFY(r.crashed);
    QVERIFY(!r.lines.contains(QStringLiteral("not reached")));
    QVERIFY(r.diagnostics.contains(QStringLiteral("boom")));
    // Debug records are off: the library's own diagnostics stay out.
    QCOMPARE(ReadFile(AppLog(base)), StartBanner() + StartLine(kErrorMark, "fatal: boom"));
    QCOMPARE(ReadFile(base + QStringLiteral("/Log/App_Error.log")),
             StartLine(kErrorMark, "fatal: boom"));
}

QTEST_GUILESS_MAIN(TestQtHosts)
#include "tst_qthosts.moc"

// The duties that ride on records, in-process under a scoped fake clock:
// the refresh of Debug.ini more than HeartSecond after the last one, and
// the retention pass at the first record of a new day. One registry per
// test, built the way hosts get theirs, with the base directory handed in.
#include "inprocessregistry.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestUpkeep : public QObject {
    Q_OBJECT

private slots:
    void refreshAfterMoreThanTheInterval_data();
    void refreshAfterMoreThanTheInterval();
    void newDayPassTakesItsCutOffFromTheSameReading();
};

namespace {

const QString kT0 = QStringLiteral("2024-03-05 09:05:03.240");

// Writes one debug record; true when it reached the main file.
bool DebugRecordWritten(InProcessRegistry& r, const QString& base, const QByteArray& text)
{
    r.Write("Main", ELT_Log_Debug, text);
    const QByteArray file = ReadFile(base + QStringLiteral("/Log/2024-03-05/Main.log"));
    return file.contains(" ~调试：" + text + "\r\n");
}

} // namespace

void TestUpkeep::refreshAfterMoreThanTheInterval_data()
{
    QTest::addColumn<qint64>("after");
    QTest::addColumn<bool>("seen");
    QTest::newRow("120 s later: not yet") << qint64(120000) << false;
    QTest::newRow("120.001 s later: seen") << qint64(120001) << true;
    QTest::newRow("the clock set back 1 ms: seen at once") << qint64(-1) << true;
}

void TestUpkeep::refreshAfterMoreThanTheInterval()
{
    QFETCH(qint64, after);
    QFETCH(bool, seen);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    ScopedFakeClock clock(kT0);
    QVERIFY(PutDebugIni(base.path(), "[system]\nDebug=0\n"));
    InProcessRegistry r{QString()};
    r.app.InitialEx(QStringLiteral("Main"), 0, base.path());
    QVERIFY(!DebugRecordWritten(r, base.path(), "off"));

    QVERIFY(PutDebugIni(base.path(), "[system]\nDebug=1\nMergeDebugLog=1\n"));
    clock.SetMSecs(LocalMSecs(kT0) + after);
    QCOMPARE(DebugRecordWritten(r, base.path(), "first"), seen);
    QCOMPARE(r.Debug(), seen ? 1 : 0);
    // The next refresh counts from this one (or still from the load).
    clock.Advance(120001);
    QVERIFY(DebugRecordWritten(r, base.path(), "later"));
}

void TestUpkeep::newDayPassTakesItsCutOffFromTheSameReading()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.path() + QStringLiteral("/Log/");
    for (const char* day : {"2024-03-03", "2024-03-04", "2024-03-05"})
        QVERIFY(QDir().mkpath(root + QLatin1String(day)));
    QVERIFY(PutDebugIni(base.path(), "[system]\nLogSaveDay=1\nRetentionOnDateChange=1\n"));
    // The load's pass on 2024-03-05 keeps the day before.
    ScopedFakeClock clock(QStringLiteral("2024-03-05 23:59:58.500"));
    InProcessRegistry r{QString()};
    MessageCapture& diagnostics = r.diagnostics;
    r.app.InitialEx(QStringLiteral("Main"), 0, base.path());
    QCOMPARE(TreeOf(root, QDir::Dirs), QStringList({"2024-03-04", "2024-03-05"}));
    // At midnight, the first record runs the pass, whose day and cut-off
    // are of that same moment (a pass is never due within a second of the
    // last one).
    diagnostics.Clear();
    clock.Advance(1500);
    r.Write("Main", ELT_Log_ALL, "x");
    QCOMPARE(diagnostics.WithLabel(QStringLiteral("删除日志时间：")),
             QStringList({QStringLiteral("删除日志时间：2024-03-06")}));
    QCOMPARE(diagnostics.WithLabel(QStringLiteral("比这个日期小的，全部删掉：")),
             QStringList({QStringLiteral("比这个日期小的，全部删掉：2024-03-05")}));
    QCOMPARE(TreeOf(root, QDir::Dirs), QStringList({"2024-03-05", "2024-03-06"}));
}

QTEST_APPLESS_MAIN(TestUpkeep)
#include "tst_upkeep.moc"

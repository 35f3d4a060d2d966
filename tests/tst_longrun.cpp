// A host that runs for 400 days with the upkeep keys set: the retention
// pass at each new day and the disk cap keep the tree within its bounds,
// and today's records are never touched. The clock jumps a day at a time;
// on a registry of the test's own under the scoped fake clock.
#include "inprocesslog.h"

#include <QDate>
#include <QDirIterator>
#include <QtTest>

class TestLongRun : public QObject {
    Q_OBJECT

private slots:
    void fourHundredDays();
};

namespace {

const int kDays = 400;
const int kSaveDays = 30;
const qint64 kCapBytes = 1024 * 1024;
// A record line of 100 bytes: stamp, blank, two blanks, text, CR LF.
const QString kText = QString(72, QLatin1Char('r'));

// The first 200 days write 10 KiB a day: 31 days fit in the cap, so the
// retention period binds. Then 100 KiB a day: the cap binds.
int RecordsPerHalfDay(int day)
{
    return day < 200 ? 50 : 500;
}

QString DayName(int day)
{
    return QDate(2024, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
}

// The tree at one day's start and end.
struct DayLook {
    qint64 treeBytes = 0;  // below the log root, after the first record
    qint64 todayBytes = 0; // today's directory then
    qint64 errorBytes = 0; // Main_Error.log then (not counted by the cap)
    int errorLines = 0;
    QStringList dates;     // the date directories then
    int lastLines = 0;     // today's Main.log at 23:59:59
    qint64 lastBytes = 0;
};

// The sizes of the regular files below dir added up, links not followed.
qint64 SizeBelow(const QString& dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// The log's records, count times the same text, each call giving 1.
bool Repeat(InProcessLog& log, const QString& text, int count)
{
    const QByteArray bytes = text.toUtf8();
    bool all = true;
    for (int i = 0; i < count; ++i)
        all = log.Write(0, bytes) == 1 && all;
    return all;
}

// The record that may ask for a caps walk, and the walk waited for: the
// look at the tree comes after it.
bool WriteAndWaitForUpkeep(InProcessLog& log, const QByteArray& text)
{
    const bool written = log.Write(0, text) == 1;
    return log.WaitForUpkeep() && written;
}

} // namespace

void TestLongRun::fourHundredDays()
{
    InProcessLog main("[system]\nLogSaveDay=" + QByteArray::number(kSaveDays)
                          + "\nRetentionOnDateChange=1\nLogMaxMB=1\n",
                      DayName(0) + QStringLiteral(" 00:00:00.000"));
    const QString root = main.root();
    const QString errorFile = root + QStringLiteral("Main_Error.log");
    QCOMPARE(main.Register(), 1);
    QList<DayLook> days;
    for (int day = 0; day < kDays; ++day) {
        const QString date = DayName(day);
        const int records = RecordsPerHalfDay(day);
        DayLook look;
        main.clock.Set(date + QStringLiteral(" 00:00:00.000"));
        QVERIFY(WriteAndWaitForUpkeep(main, "start"));
        look.treeBytes = SizeBelow(root);
        look.todayBytes = SizeBelow(root + date);
        // Before the first error record there is no error file.
        const QByteArray errors = ReadFile(errorFile);
        look.errorBytes = errors.size();
        look.errorLines = errors.count("\r\n");
        look.dates = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                              | QDir::NoDotAndDotDot,
                                          QDir::Name);
        look.dates.removeAll(QStringLiteral("Main_Error.log"));
        QVERIFY(Repeat(main, kText, records));
        QCOMPARE(main.Write(2, "one error of the day"), 1);
        main.clock.Set(date + QStringLiteral(" 12:00:00.000"));
        QVERIFY(WriteAndWaitForUpkeep(main, "noon"));
        QVERIFY(Repeat(main, kText, records));
        main.clock.Set(date + QStringLiteral(" 23:59:59.000"));
        const QByteArray last = ReadFile(root + date + QStringLiteral("/Main.log"));
        look.lastLines = last.count("\r\n");
        look.lastBytes = last.size();
        days << look;
    }

    qint64 largestTree = 0;
    for (int day = 0; day < kDays; ++day) {
        const DayLook& look = days[day];
        const QString date = DayName(day);
        const QString cutOff = DayName(day - kSaveDays);
        const QString at = QStringLiteral("on ") + date;
        // Within the cap once the day's first record ran the cap pass
        // (today's banner and first line came after it).
        const qint64 counted = look.treeBytes - look.todayBytes - look.errorBytes;
        QVERIFY2(counted <= kCapBytes, qPrintable(at));
        // Within the retention period: the cut-off day and the days after it.
        QVERIFY2(look.dates.size() <= kSaveDays + 1, qPrintable(at));
        QVERIFY2(look.dates.first() >= cutOff && look.dates.last() == date, qPrintable(at));
        // Error records are in the log root's own file: never deleted.
        QCOMPARE(look.errorLines, day);
        // Today's file holds every record of the day: start, the records,
        // the error, noon, the records again; the run's banner on day 0.
        QCOMPARE(look.lastLines, 2 * RecordsPerHalfDay(day) + 3 + (day == 0 ? 1 : 0));
        if (day >= kSaveDays && day < 200) {
            // The cap was not reached: retention alone decided.
            QCOMPARE(look.dates.size(), kSaveDays + 1);
        }
        // Where the cap decided, it deleted no more than it had to: the
        // newest day it deleted would not have fitted.
        const QDate oldest = QDate::fromString(look.dates.first(), QStringLiteral("yyyy-MM-dd"));
        const int deletedDay = int(QDate(2024, 1, 1).daysTo(oldest)) - 1;
        if (day >= 200 && deletedDay >= 0 && DayName(deletedDay) >= cutOff) {
            QVERIFY2(counted + days[deletedDay].lastBytes > kCapBytes,
                     qPrintable(at));
        }
        largestTree = qMax(largestTree, counted);
    }
    // The cap was the binding bound in the second half.
    QVERIFY(days.last().dates.size() < kSaveDays / 2);
    // The registry's capture of messages ends with it.
    main.registry.reset();
    qInfo("FIGURE: 400 days under the fake clock: largest tree %lld bytes at a day's start with LogMaxMB=1, "
          "%d date directories at the end",
          largestTree, int(days.last().dates.size()));
}

QTEST_GUILESS_MAIN(TestLongRun)
#include "tst_longrun.moc"

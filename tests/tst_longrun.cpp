// A host that runs for 400 days with the upkeep keys set: the retention
// pass at each new day and the disk cap keep the tree within its bounds,
// and today's records are never touched. The clock jumps a day at a time.
#include "testfiles.h"

#include <QDate>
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

// What the host printed at one day's start and end.
struct DayLook {
    qint64 treeBytes = 0;  // below the log root, after the first record
    qint64 todayBytes = 0; // today's directory then
    qint64 errorBytes = 0; // Main_Error.log then (not counted by the cap)
    int errorLines = 0;
    QStringList dates;     // the date directories then
    int lastLines = 0;     // today's Main.log at 23:59:59
    qint64 lastBytes = 0;
};

qint64 Number(const QString& line, const QString& key)
{
    const int at = line.indexOf(key + QLatin1Char('='));
    return line.mid(at + key.size() + 1).section(QLatin1Char(' '), 0, 0).toLongLong();
}

QList<DayLook> ParseLooks(const HostResult& r)
{
    QStringList looks;
    for (const QString& line : r.lines) {
        if (line.startsWith(QLatin1String("du=")) || line.startsWith(QLatin1String("size="))
            || line.startsWith(QLatin1String("ls=")))
            looks << line;
    }
    QList<DayLook> days;
    for (int i = 0; i + 4 < looks.size(); i += 5) {
        DayLook look;
        look.treeBytes = Number(looks[i], QStringLiteral("du"));
        look.todayBytes = Number(looks[i + 1], QStringLiteral("du"));
        // Before the first error record there is no error file (-1).
        look.errorBytes = qMax(qint64(0), Number(looks[i + 2], QStringLiteral("size")));
        look.errorLines = int(qMax(qint64(0), Number(looks[i + 2], QStringLiteral("lines"))));
        look.dates = looks[i + 3].mid(3).split(QLatin1Char(','));
        look.dates.removeAll(QStringLiteral("Main_Error.log"));
        look.lastLines = int(Number(looks[i + 4], QStringLiteral("lines")));
        look.lastBytes = Number(looks[i + 4], QStringLiteral("size"));
        days << look;
    }
    return days;
}

} // namespace

void TestLongRun::fourHundredDays()
{
    MainLog main("[system]\nLogSaveDay=" + QByteArray::number(kSaveDays)
                 + "\nRetentionOnDateChange=1\nLogMaxMB=1\n");
    const QString root = main.root();
    const QString errorFile = root + QStringLiteral("Main_Error.log");
    main.host.setClock(DayName(0) + QStringLiteral(" 00:00:00.000"));
    QStringList script;
    for (int day = 0; day < kDays; ++day) {
        const QString date = DayName(day);
        const QString records = QString::number(RecordsPerHalfDay(day));
        // The day's first record and the noon record ask for a caps walk,
        // which the host waits for: the look at the tree comes after it,
        // and libfaketime, which the walk's stat calls go through, is not
        // safe to read from two threads at once (it may give the real time).
        script << Clock(date + QStringLiteral(" 00:00:00.000")) << Write(0, QStringLiteral("start"))
               << Cmd({"waitupkeep"}) << Cmd({"du", root}) << Cmd({"du", root + date}) << Cmd({"stat", errorFile})
               << Cmd({"ls", root}) << Cmd({"repeat", "Main", "0", kText, records})
               << Write(2, QStringLiteral("one error of the day"))
               << Clock(date + QStringLiteral(" 12:00:00.000")) << Write(0, QStringLiteral("noon"))
               << Cmd({"waitupkeep"})
               << Cmd({"repeat", "Main", "0", kText, records})
               << Clock(date + QStringLiteral(" 23:59:59.000"))
               << Cmd({"stat", root + date + QStringLiteral("/Main.log")});
    }
    const HostResult r = main.Run(script);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.lines.filter(QStringLiteral("error:")).isEmpty());
    const QList<DayLook> days = ParseLooks(r);
    QCOMPARE(days.size(), kDays);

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
    qInfo("FIGURE: 400 days under the fake clock: largest tree %lld bytes at a day's start with LogMaxMB=1, "
          "%d date directories at the end",
          largestTree, int(days.last().dates.size()));
}

QTEST_GUILESS_MAIN(TestLongRun)
#include "tst_longrun.moc"

// The retention pass: which date directories go, what always stays, and
// that it runs once per load without taking the log root with it. All
// in-process, on registries of the test's own under the scoped fake clock.
#include "disk/dirtree.h"
#include "format/logpaths.h"
#include "inprocessregistry.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// Tests the removal of old date directories on three levels: the name checks IsDate and
// isDigitStr, the tree removal DeleteDirectory, and the whole pass that a registration sets off.
// Qt Test runs a slot ending in _data first and then the slot of the same name once per row. The
// tests of the pass keep one order: lay out the tree, freeze the clock, build the registry,
// register, because the pass at load judges what is on the disk at that moment. They then compare
// the messages of the pass and what is left on the disk. The removal hook below is global state,
// set by a single test and cleared again within it.
class TestRetention : public QObject {
    Q_OBJECT

private slots:
    void dateShape_data();
    void dateShape();
    void digitsOnly_data();
    void digitsOnly();
    void deleteDirectoryRemovesTreeButNotWhatLinksPointTo();
    void deleteDirectoryKeepsUnlistedEntries_data();
    void deleteDirectoryKeepsUnlistedEntries();
    void deleteDirectoryArguments();
    void deleteDirectoryIgnoresDirectorySwappedForLink();
    void deleteDirectoryStaysOnItsMount_data();
    void deleteDirectoryStaysOnItsMount();

    void cutOffDate_data();
    void cutOffDate();
    void passKeeps_data();
    void passKeeps();
    void passRunsOncePerLoad_data();
    void passRunsOncePerLoad();
    void logRootSurvivesPassThatEmptiesIt_data();
    void logRootSurvivesPassThatEmptiesIt();
    void passAtEachNewDay_data();
    void passAtEachNewDay();
    void noPassOnceTheSettingIsGone_data();
    void noPassOnceTheSettingIsGone();
};

// Every removal in this program passes through here, the library's own
// (unlinkat) and Qt's (unlink), so a test can act between the listing of
// a directory and the removal of its entries, as another user could.
std::function<void(const char* name)> g_beforeRemoval;

// The hook runs before the system call, so whatever it does to the tree is done by the time the
// entry is removed. An empty std::function throws when called, hence the check: with no hook set,
// removals go straight through.
void BeforeRemoval(const char* name)
{
    if (g_beforeRemoval)
        g_beforeRemoval(name);
}

// A definition in the executable is found before the C library's when symbols are resolved, which
// is how calls from elsewhere in the program end up here. The signature and __THROW have to agree
// with the declaration in unistd.h, or the redeclaration does not compile.
extern "C" int unlinkat(int dirFd, const char* name, int flags) __THROW
{
    BeforeRemoval(name);
    // The raw system call is needed because a call to unlinkat by name would enter this function
    // again without end. syscall returns -1 and sets errno as the library function does, so
    // callers see failures unchanged.
    return int(::syscall(SYS_unlinkat, dirFd, name, flags));
}

// With AT_FDCWD and no flags, unlinkat does what unlink does, and it also exists on architectures
// that have no separate unlink system call.
extern "C" int unlink(const char* path) __THROW
{
    BeforeRemoval(path);
    return int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

namespace {

// kToday, kNoon and kTodayStamp describe one instant and have to be changed together. The clock is
// set with a dot before the milliseconds, while the stamp in a log file has a colon there.
const QString kToday = QStringLiteral("2024-07-01");
const QString kNoon = QStringLiteral("2024-07-01 12:00:00.000");
const QByteArray kTodayStamp = "2024-07-01 12:00:00:000";

// Existence without following a symbolic link at the last component.
bool Exists(const QString& path)
{
    // Any failure of lstat reads as absent, so a missing parent directory gives the same answer as
    // a missing entry.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList Entries(const QString& dir)
{
    // Hidden brings in dot files, and System brings in FIFOs and links whose target is missing;
    // without them a leftover of those kinds would go unnoticed. The result is sorted by name. A
    // directory that does not exist gives an empty list too, so a test that expects an empty one
    // has to check separately that it is there.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                               | QDir::NoDotAndDotDot);
}

// The retention messages of a registry, in the order they came.
QStringList RetentionMessages(const InProcessRegistry& r)
{
    QStringList found;
    // One pass yields two entries, the date it ran on and its cut-off date, so a second pass shows
    // up as a list of four. Other messages, such as a refused setting, are left out and cannot
    // disturb the comparison.
    for (const QString& d : r.diagnostics.Messages()) {
        if (d.startsWith(QStringLiteral("删除日志时间："))
            || d.startsWith(QStringLiteral("比这个日期小的，全部删掉：")))
            found << d;
    }
    return found;
}

// Makes what one line of a passKeeps row names: "mkdir\tDIR" (with the
// directories above), "put\tFILE" (one byte), "symlink\tTARGET\tLINK".
bool Make(const QString& line)
{
    // value() gives an empty string for a field that is not there, so a line with too few fields
    // ends in a failed step instead of an out-of-range access.
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.value(0) == QLatin1String("mkdir"))
        return QDir().mkpath(f.value(1));
    if (f.value(0) == QLatin1String("put"))
        return PutFile(f.value(1), "x");
    // QFile::link takes the target first and the name of the new link second, the same order as in
    // the row.
    if (f.value(0) == QLatin1String("symlink"))
        return QFile::link(f.value(1), f.value(2));
    // An unknown verb fails the row in the caller's check, so a typing error cannot leave a setup
    // half made and the row passing for the wrong reason.
    return false;
}

// The order counts, because the lists are compared position by position: first today's date, then
// the cut-off.
QStringList PassMessages(const QString& today, const QString& cutOff)
{
    return {QStringLiteral("删除日志时间：") + today,
            QStringLiteral("比这个日期小的，全部删掉：") + cutOff};
}

} // namespace

// The rows that fail each break the pattern of four digits, hyphen, two digits, hyphen, two digits
// in one way: length, separator or a character that is not a digit.
void TestRetention::dateShape_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDate");
    QTest::newRow("a real date") << "2024-01-02" << true;
    // The pattern alone decides and the calendar is not asked: month 13 and day 45 have two digits
    // each, which is enough. The pass therefore treats a directory of that name as a date.
    QTest::newRow("month and day out of range") << "2023-13-45" << true;
    QTest::newRow("all zeros") << "0000-00-00" << true;
    QTest::newRow("one-digit month") << "2023-1-05" << false;
    QTest::newRow("one-digit month and day") << "2023-1-5" << false;
    QTest::newRow("slashes") << "2023/01/05" << false;
    QTest::newRow("trailing letter") << "2023-01-05x" << false;
    QTest::newRow("suffix") << "2023-01-05.old" << false;
    QTest::newRow("letter in the year") << "2O23-01-05" << false;
    QTest::newRow("letter in the month") << "2023-0a-05" << false;
    QTest::newRow("letter in the day") << "2023-01-0a" << false;
    QTest::newRow("sign in the year") << "+023-01-05" << false;
    // These are decimal digits to QChar::isDigit, and the name still has ten characters, so the
    // row tells a check for the characters 0 to 9 from a check for Unicode digits.
    QTest::newRow("full-width digits") << QStringLiteral("２０２３-01-05") << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("backup") << "backup" << false;
}

void TestRetention::dateShape()
{
    QFETCH(QString, name);
    QFETCH(bool, isDate);
    QCOMPARE(IsDate(name), isDate);
}

void TestRetention::digitsOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("digits");
    // No character of an empty text is a wrong one, so the answer is true. A caller that needs a
    // number has to test for the empty text itself.
    QTest::newRow("empty passes") << "" << true;
    QTest::newRow("all ten digits") << "0123456789" << true;
    QTest::newRow("minus sign") << "-1" << false;
    QTest::newRow("blank") << "1 2" << false;
    // The last three rows separate the range 0 to 9 from the wider Unicode classes: one half
    // counts as a number but not as a decimal digit, while the full-width one and the Arabic-Indic
    // three do count as decimal digits.
    QTest::newRow("Latin-1 one half") << QStringLiteral("1½") << false;
    QTest::newRow("full-width one") << QStringLiteral("１") << false;
    QTest::newRow("Arabic-Indic three") << QStringLiteral("٣") << false;
}

void TestRetention::digitsOnly()
{
    QFETCH(QString, text);
    QFETCH(bool, digits);
    QCOMPARE(isDigitStr(text), digits);
}

void TestRetention::deleteDirectoryRemovesTreeButNotWhatLinksPointTo()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("root"));
    const QString old = root + QStringLiteral("/2020-01-01");
    const QString target = tmp.filePath(QStringLiteral("target"));
    QVERIFY(PutFile(old + QStringLiteral("/Main.log"), "x"));
    QVERIFY(PutFile(old + QStringLiteral("/sub/deeper/x.log"), "x"));
    QVERIFY(QDir().mkpath(old + QStringLiteral("/empty")));
    QVERIFY(PutFile(target + QStringLiteral("/kept.txt"), "x"));
    // Both links have to go as entries of the tree. If the removal went through dirlink, kept.txt
    // in the target would disappear, which the comparison of the target's entries would show.
    QVERIFY(QFile::link(target, old + QStringLiteral("/dirlink")));
    QVERIFY(QFile::link(target + QStringLiteral("/kept.txt"), old + QStringLiteral("/filelink")));

    QVERIFY(DeleteDirectory(old));
    QVERIFY(!Exists(old));
    QCOMPARE(Entries(target), QStringList({"kept.txt"}));
    // Nothing above the deleted directory goes, even when left empty.
    QVERIFY(Exists(root));
    QCOMPARE(Entries(root), QStringList());
}

void TestRetention::deleteDirectoryKeepsUnlistedEntries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("hidden file") << "hidden";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("symbolic link whose target is missing") << "dangling";
}

// A false result does not mean that nothing was removed. Main.log and sub/x.log go although
// sub/entry stays; sub then still holds an entry and cannot be removed, and neither can the
// directory above it.
void TestRetention::deleteDirectoryKeepsUnlistedEntries()
{
    QFETCH(QString, kind);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString old = tmp.filePath(QStringLiteral("2020-01-01"));
    QVERIFY(PutFile(old + QStringLiteral("/Main.log"), "x"));
    QVERIFY(PutFile(old + QStringLiteral("/sub/x.log"), "x"));
    const QString entry = old + QStringLiteral("/sub/entry");
    if (kind == QLatin1String("hidden"))
        QVERIFY(PutFile(old + QStringLiteral("/sub/.entry"), "x"));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("missing")), entry));

    // The entry keeps its directory and that one's parent; all else goes.
    QVERIFY(!DeleteDirectory(old));
    QCOMPARE(Entries(old), QStringList({"sub"}));
    QCOMPARE(Entries(old + QStringLiteral("/sub")),
             QStringList({kind == QLatin1String("hidden") ? ".entry" : "entry"}));
}

void TestRetention::deleteDirectoryArguments()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The return value answers whether the directory is gone afterwards. A path that does not
    // exist is therefore a success, while an empty path is refused.
    QVERIFY(!DeleteDirectory(QString()));
    const QString missing = tmp.filePath(QStringLiteral("missing"));
    QVERIFY(DeleteDirectory(missing));
    QVERIFY(!Exists(missing));
    // A link to a directory is not followed.
    const QString target = tmp.filePath(QStringLiteral("target"));
    QVERIFY(PutFile(target + QStringLiteral("/kept.txt"), "x"));
    QVERIFY(QFile::link(target, tmp.filePath(QStringLiteral("link"))));
    QVERIFY(!DeleteDirectory(tmp.filePath(QStringLiteral("link"))));
    QVERIFY(Exists(tmp.filePath(QStringLiteral("link"))));
    QCOMPARE(Entries(target), QStringList({"kept.txt"}));
}

void TestRetention::deleteDirectoryIgnoresDirectorySwappedForLink()
{
    // The victim holds files of the names the attacker's directory lists.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString old = tmp.filePath(QStringLiteral("2020-01-01"));
    const QString sub = old + QStringLiteral("/sub");
    const QString victim = tmp.filePath(QStringLiteral("victim"));
    for (const QString& dir : {sub, victim}) {
        QVERIFY(PutFile(dir + QStringLiteral("/secret.log"), "x"));
        QVERIFY(PutFile(dir + QStringLiteral("/trigger.log"), "x"));
    }
    // Once sub is listed, the first removal in it swaps sub for a link.
    bool swapped = false;
    // endsWith accepts both a bare name, as unlinkat gets it, and a full path, as unlink gets it.
    // The flag limits the swap to one run. As the hook comes before the system call, trigger.log
    // is itself removed after the swap and has to be taken from the moved directory.
    g_beforeRemoval = [&](const char* name) {
        if (swapped || !QByteArray(name).endsWith("trigger.log"))
            return;
        swapped = true;
        const QByteArray from = QFile::encodeName(sub);
        // The rename comes first because symlink fails when the name is already taken. A failing
        // QVERIFY in here returns from the lambda, not from the test.
        QVERIFY(::rename(from.constData(), QFile::encodeName(old + "/moved").constData()) == 0);
        QVERIFY(::symlink(QFile::encodeName(victim).constData(), from.constData()) == 0);
    };
    const bool removed = DeleteDirectory(old);
    // Cleared before the first check, because a failing check returns from the test at once. The
    // lambda refers to local variables of this function, and a later removal, even that of the
    // temporary directory, would call it after they are gone.
    g_beforeRemoval = nullptr;
    QVERIFY(swapped);
    QCOMPARE(Entries(victim), QStringList({"secret.log", "trigger.log"}));
    // The files went from the directory that was listed, wherever it is.
    QCOMPARE(Entries(old + QStringLiteral("/moved")), QStringList());
    // The moved directory and the link are both still inside, so the old directory cannot go and
    // the result is false.
    QVERIFY(!removed);
    QVERIFY(QFileInfo(sub).isSymLink());
}

void TestRetention::deleteDirectoryStaysOnItsMount_data()
{
    QTest::addColumn<bool>("bind");
    // The two rows differ in what gives the mount away. A tmpfs has a device number of its own; a
    // bind mount on the same file system has the same one as its surroundings, so comparing device
    // numbers would not detect it.
    QTest::newRow("tmpfs mounted in a date directory") << false;
    QTest::newRow("bind mount of a directory on the same file system") << true;
}

void TestRetention::deleteDirectoryStaysOnItsMount()
{
    QFETCH(bool, bind);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString old = tmp.filePath(QStringLiteral("2020-01-01"));
    const QString point = old + QStringLiteral("/mnt");
    const QString victim = tmp.filePath(QStringLiteral("victim"));
    QVERIFY(PutFile(old + QStringLiteral("/Main.log"), "x"));
    QVERIFY(QDir().mkpath(point));
    QVERIFY(PutFile(victim + QStringLiteral("/kept.txt"), "x"));
    const QByteArray at = QFile::encodeName(point);
    const int rc = bind ? ::mount(QFile::encodeName(victim).constData(), at.constData(), nullptr,
                                  MS_BIND, nullptr)
                        : ::mount("rvqlog-test", at.constData(), "tmpfs", 0, nullptr);
    // Mounting needs a privilege that an ordinary test run lacks, so a refusal skips the row
    // instead of failing it.
    if (rc != 0)
        QSKIP(qPrintable(QStringLiteral("mount refused here: ") + QString::fromLocal8Bit(strerror(errno))));
    // Unmounted before the temporary directory is removed.
    struct Unmount {
        QByteArray at;
        // The guard is declared after the temporary directory and is therefore destroyed before
        // it, also when a failing check leaves the test early. MNT_DETACH takes the mount out of
        // the tree even while something still uses it.
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{at};
    // The file is put in after mounting so that it lies on the tmpfs and not in the directory
    // hidden beneath it. With the bind mount, the victim's kept.txt shows through instead.
    if (!bind)
        QVERIFY(PutFile(point + QStringLiteral("/kept.txt"), "x"));

    QVERIFY(!DeleteDirectory(old));
    QCOMPARE(Entries(old), QStringList({"mnt"}));
    QCOMPARE(Entries(point), QStringList({"kept.txt"}));
}

void TestRetention::cutOffDate_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<int>("days"); // 0: no Debug.ini
    QTest::addColumn<QString>("cutOff");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("gone");
    // 2024-07-01 is day 183 of a leap year, and 183 less 180 is day 3, so the cut-off is
    // 2024-01-03. The cut-off day itself stays and the day before it goes.
    QTest::newRow("180 days on 2024-07-01")
        << "2024-07-01 12:00:00.000" << 0 << "2024-01-03"
        << QStringList({"2024-01-03", "2024-07-01"}) << QStringList({"2024-01-02", "2023-12-31"});
    // The time of day plays no part: midnight gives the same cut-off as noon, because whole dates
    // are counted.
    QTest::newRow("180 days at local midnight")
        << "2024-07-01 00:00:00.000" << 0 << "2024-01-03"
        << QStringList({"2024-01-03", "2024-07-01"}) << QStringList({"2024-01-02"});
    QTest::newRow("1 day on 2024-03-01, a leap year")
        << "2024-03-01 12:00:00.000" << 1 << "2024-02-29"
        << QStringList({"2024-02-29", "2024-03-01"}) << QStringList({"2024-02-28"});
    // The 365 days back from the leap day end at 2023-03-01, since the span holds no other
    // February 29th.
    QTest::newRow("365 days on 2024-02-29")
        << "2024-02-29 12:00:00.000" << 365 << "2023-03-01"
        << QStringList({"2023-03-01"}) << QStringList({"2023-02-28"});
}

void TestRetention::cutOffDate()
{
    QFETCH(QString, clock);
    QFETCH(int, days);
    QFETCH(QString, cutOff);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, gone);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString logRoot = base.path() + QStringLiteral("/Log/");
    // Each day also holds what "rvqlog compress" leaves: a compressed
    // archive, and a temporary file of a compressor that was stopped.
    for (const QString& day : kept + gone) {
        QVERIFY(PutFile(logRoot + day + QStringLiteral("/Main.log"), "x"));
        QVERIFY(PutFile(logRoot + day + QStringLiteral("/Main_090503.log.gz"), "x"));
        QVERIFY(PutFile(logRoot + day + QStringLiteral("/Main_100000.log.gz.tmp"), "x"));
    }
    // Without the file the number of days is the built-in 180, which the rows with 0 rely on.
    if (days > 0)
        QVERIFY(PutDebugIni(base.path(), "[system]\nLogSaveDay=" + QByteArray::number(days) + "\n"));
    ScopedFakeClock at(clock);
    InProcessRegistry r(base.path());
    r.app.Initial(QStringLiteral("Main"));
    QCOMPARE(RetentionMessages(r), PassMessages(clock.left(10), cutOff));
    for (const QString& day : kept) {
        QVERIFY2(Exists(logRoot + day + QStringLiteral("/Main.log")), qPrintable(day));
        QVERIFY2(Exists(logRoot + day + QStringLiteral("/Main_090503.log.gz")), qPrintable(day));
    }
    // The directory itself has to be gone, so this also covers the compressed archive and the
    // temporary file laid in it above.
    for (const QString& day : gone)
        QVERIFY2(!Exists(logRoot + day), qPrintable(day));
}

void TestRetention::passKeeps_data()
{
    // What is made before the first registration, on 2024-07-01 with 180
    // days (see Make); "%L" is the log root, "%T" the test's tree.
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("gone");
    QTest::newRow("link named 2020-01-01 in the log root, and its target")
        << QStringList({"mkdir\t%T/target", "put\t%T/target/a.log", "symlink\t%T/target\t%L/2020-01-01"})
        << QStringList({"%L/2020-01-01", "%T/target/a.log"}) << QStringList();
    QTest::newRow("link inside a deleted directory goes, its target stays")
        << QStringList({"mkdir\t%T/target", "put\t%T/target/a.log", "mkdir\t%L/2020-01-02",
                        "symlink\t%T/target\t%L/2020-01-02/link"})
        << QStringList({"%T/target/a.log"}) << QStringList({"%L/2020-01-02"});
    // A date directory can be emptied in part: the hidden file and with it the directory stay,
    // while Main.log beside it is still removed.
    QTest::newRow("hidden file keeps its old date directory")
        << QStringList({"mkdir\t%L/2020-01-03", "put\t%L/2020-01-03/.keep", "put\t%L/2020-01-03/Main.log"})
        << QStringList({"%L/2020-01-03/.keep"}) << QStringList({"%L/2020-01-03/Main.log"});
    QTest::newRow("nested directories of an old date directory go")
        << QStringList({"mkdir\t%L/2020-01-04/sub/deeper", "put\t%L/2020-01-04/sub/deeper/x"})
        << QStringList() << QStringList({"%L/2020-01-04"});
    QTest::newRow("2023-13-45 counts as a date")
        << QStringList({"mkdir\t%L/2023-13-45"}) << QStringList() << QStringList({"%L/2023-13-45"});
    // 2023_01_05 and 2023-01-0x have the ten characters of a date and are told apart by separator
    // and digit; the other names already differ in length.
    QTest::newRow("names that are not dates, some of ten characters")
        << QStringList({"mkdir\t%L/backup", "mkdir\t%L/2023-1-5", "mkdir\t%L/2023-01-05.old",
                        "mkdir\t%L/20230105", "mkdir\t%L/2023_01_05", "mkdir\t%L/2023-01-0x"})
        << QStringList({"%L/backup", "%L/2023-1-5", "%L/2023-01-05.old", "%L/20230105",
                        "%L/2023_01_05", "%L/2023-01-0x"})
        << QStringList();
    QTest::newRow("file named 2020-01-01")
        << QStringList({"put\t%L/2020-01-01"}) << QStringList({"%L/2020-01-01"}) << QStringList();
    QTest::newRow("date after today")
        << QStringList({"mkdir\t%L/2024-08-15", "put\t%L/2024-08-15/Main.log"})
        << QStringList({"%L/2024-08-15/Main.log"}) << QStringList();
    QTest::newRow("error and operator files and their archives")
        << QStringList({"put\t%L/Main_Error.log", "put\t%L/Main_Operator.log",
                        "put\t%L/Main_Error_120000.log", "put\t%L/Main_Operator_120000.log"})
        << QStringList({"%L/Main_Error.log", "%L/Main_Operator.log", "%L/Main_Error_120000.log",
                        "%L/Main_Operator_120000.log"})
        << QStringList();
}

void TestRetention::passKeeps()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, gone);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The base directory lies one level below the temporary one, so that link targets under %T are
    // outside the log root.
    const QString base = tmp.path() + QStringLiteral("/app");
    auto fill = [&](QString s) {
        return s.replace(QStringLiteral("%L"), base + QStringLiteral("/Log"))
            .replace(QStringLiteral("%T"), tmp.path());
    };
    // The log root is made here for every row, because the row with only a link in it makes no
    // directory there and QFile::link does not create missing parents.
    QVERIFY(QDir().mkpath(base + QStringLiteral("/Log")));
    for (const QString& step : setup)
        QVERIFY2(Make(fill(step)), qPrintable(step));
    ScopedFakeClock clock(kNoon);
    InProcessRegistry r(base);
    r.app.Initial(QStringLiteral("Main"));
    QCOMPARE(RetentionMessages(r), PassMessages(kToday, QStringLiteral("2024-01-03")));
    for (const QString& path : kept)
        QVERIFY2(Exists(fill(path)), qPrintable(path));
    for (const QString& path : gone)
        QVERIFY2(!Exists(fill(path)), qPrintable(path));
}

void TestRetention::passRunsOncePerLoad_data()
{
    QTest::addColumn<bool>("logRootAtFirstRegistration");
    QTest::newRow("first registration finds the log root") << true;
    QTest::newRow("first registration has no log root") << false;
}

void TestRetention::passRunsOncePerLoad()
{
    QFETCH(bool, logRootAtFirstRegistration);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString base = tmp.path() + QStringLiteral("/base");
    QVERIFY(PutFile(base + QStringLiteral("/Log/2020-01-01/Main.log"), "x"));
    ScopedFakeClock clock(kNoon);
    // Without the base directory known from the start, it comes only from
    // a path; the first registration here gives none.
    InProcessRegistry r(logRootAtFirstRegistration ? base : QString());
    r.app.InitialEx(QStringLiteral("First"), 0, QString());
    QVERIFY(QDir().mkpath(base + QStringLiteral("/Log/2020-01-02")));
    r.app.InitialEx(QStringLiteral("Second"), 0, base);
    r.app.InitialEx(QStringLiteral("First"), 1, QString());
    // Three registrations, one pair of messages. In the second row the pass is spent on a
    // registration that knows no log root: it reports its dates and removes nothing, and learning
    // the base directory later does not bring it back.
    QCOMPARE(RetentionMessages(r), PassMessages(kToday, QStringLiteral("2024-01-03")));
    QCOMPARE(Exists(base + QStringLiteral("/Log/2020-01-01")), !logRootAtFirstRegistration);
    QVERIFY(Exists(base + QStringLiteral("/Log/2020-01-02")));
}

void TestRetention::logRootSurvivesPassThatEmptiesIt_data()
{
    QTest::addColumn<bool>("baseKnownAtLoad");
    QTest::newRow("base directory from the path, holding only the log root") << false;
    QTest::newRow("base directory known at load") << true;
}

void TestRetention::logRootSurvivesPassThatEmptiesIt()
{
    QFETCH(bool, baseKnownAtLoad);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString base = tmp.path() + QStringLiteral("/base");
    QVERIFY(PutFile(base + QStringLiteral("/Log/2020-01-01/Main.log"), "x"));
    QVERIFY(PutFile(base + QStringLiteral("/Log/2020-01-02/Main.log"), "x"));
    ScopedFakeClock clock(kNoon);
    InProcessRegistry r(baseKnownAtLoad ? base : QString());
    // After the pass the log root is empty. The records that follow need it to be there still, and
    // in the row without a known base its parent holds nothing else, so a removal that climbed to
    // empty parents would take both.
    r.app.InitialEx(QStringLiteral("Main"), 0, base);
    r.Write("Main", ELT_Log_ALL, "after the pass");
    r.Write("Main", ELT_Log_Error, "and its error file");
    const QString logRoot = base + QStringLiteral("/Log/");
    QCOMPARE(Entries(logRoot), QStringList({kToday, "Main_Error.log"}));
    QCOMPARE(ReadFile(logRoot + kToday + QStringLiteral("/Main.log")),
             Banner(kTodayStamp) + Line(kTodayStamp, kUnmarked, "after the pass")
                 + Line(kTodayStamp, kErrorMark, "and its error file"));
    QCOMPARE(ReadFile(logRoot + QStringLiteral("Main_Error.log")),
             Line(kTodayStamp, kErrorMark, "and its error file"));
}

void TestRetention::passAtEachNewDay_data()
{
    QTest::addColumn<QByteArray>("value"); // of RetentionOnDateChange; null: no key
    // A null QByteArray means that the key is left out of the file altogether, which is a
    // different case from a key with a value.
    QTest::addColumn<bool>("daily");
    QTest::newRow("1: at the first record of each new day") << QByteArray("1") << true;
    QTest::newRow("absent: only at load") << QByteArray() << false;
    QTest::newRow("0: only at load") << QByteArray("0") << false;
    QTest::newRow("2 is out of range: only at load, reported") << QByteArray("2") << false;
    QTest::newRow("-1 is out of range: only at load, reported") << QByteArray("-1") << false;
    QTest::newRow("not a number: only at load, reported") << QByteArray("yes") << false;
}

void TestRetention::passAtEachNewDay()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, daily);
    // With one day kept, the cut-off is the day before. At load on 07-01 it is 06-30 and 06-29
    // goes; on 07-02 it is 07-01 and 06-30 goes; on 07-03 it is 07-02 and 07-01 goes. Without the
    // setting the later two steps do not happen.
    QByteArray ini = "[system]\nLogSaveDay=1\n";
    if (!value.isNull())
        ini += "RetentionOnDateChange=" + value + "\n";
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(PutDebugIni(base.path(), ini));
    const QString root = base.path() + QStringLiteral("/Log/");
    for (const QString& day : {QStringLiteral("2024-06-29"), QStringLiteral("2024-06-30")})
        QVERIFY(PutFile(root + day + QStringLiteral("/Main.log"), "x"));
    ScopedFakeClock clock(QStringLiteral("2024-07-01 23:59:59.000"));
    InProcessRegistry r(base.path());
    r.app.Initial(QStringLiteral("Main"));
    r.Write("Main", ELT_Log_ALL, "on the first day");
    clock.Set(QStringLiteral("2024-07-02 00:00:00.000"));
    r.Write("Main", ELT_Log_ALL, "at midnight");
    r.Write("Main", ELT_Log_ALL, "later that day");
    // Set back across midnight and forward again: still the same day.
    clock.Set(QStringLiteral("2024-07-01 23:59:59.500"));
    r.Write("Main", ELT_Log_ALL, "set back");
    clock.Set(QStringLiteral("2024-07-02 00:00:01.000"));
    r.Write("Main", ELT_Log_ALL, "forward again");
    clock.Set(QStringLiteral("2024-07-03 00:00:00.000"));
    r.Write("Main", ELT_Log_ALL, "the third day");
    QStringList passes = PassMessages(QStringLiteral("2024-07-01"), QStringLiteral("2024-06-30"));
    if (daily)
        passes << PassMessages(QStringLiteral("2024-07-02"), QStringLiteral("2024-07-01"))
               << PassMessages(QStringLiteral("2024-07-03"), QStringLiteral("2024-07-02"));
    QCOMPARE(RetentionMessages(r), passes);
    const QStringList kept = daily ? QStringList({"2024-07-02", "2024-07-03"})
                                   : QStringList({"2024-06-30", "2024-07-01", "2024-07-02", "2024-07-03"});
    QCOMPARE(Entries(root), kept);
    // The record that ran the pass is in its day's file, after it.
    QVERIFY(ReadFile(root + QStringLiteral("2024-07-03/Main.log")).endsWith("   the third day\r\n"));
    QVERIFY(ReadFile(root + QStringLiteral("2024-07-02/Main.log")).contains("   at midnight\r\n"));
    const QStringList refusals = r.diagnostics.WithLabel(QStringLiteral("配置值无效，未采用："));
    // Just 0 and 1 are accepted values, and an absent key is no error. A refused value is reported
    // by name and then acts like an absent key, which is why those rows expect the single pass at
    // load.
    const bool refused = !value.isNull() && value != "0" && value != "1";
    QCOMPARE(refusals.isEmpty(), !refused);
    for (const QString& refusal : refusals)
        QCOMPARE(refusal, QStringLiteral("配置值无效，未采用：RetentionOnDateChange=") + QString::fromLatin1(value));
}

void TestRetention::noPassOnceTheSettingIsGone_data()
{
    QTest::addColumn<bool>("fileDeleted"); // or only the line
    QTest::newRow("Debug.ini deleted") << true;
    QTest::newRow("the line deleted") << false;
}

void TestRetention::noPassOnceTheSettingIsGone()
{
    QFETCH(bool, fileDeleted);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(PutDebugIni(base.path(), "[system]\nLogSaveDay=1\nRetentionOnDateChange=1\n"));
    const QString root = base.path() + QStringLiteral("/Log/");
    for (const QString& day : {QStringLiteral("2024-06-29"), QStringLiteral("2024-06-30")})
        QVERIFY(PutFile(root + day + QStringLiteral("/Main.log"), "x"));
    ScopedFakeClock clock(kNoon);
    InProcessRegistry r(base.path());
    r.app.Initial(QStringLiteral("Main"));
    r.Write("Main", ELT_Log_ALL, "with the setting");
    if (fileDeleted)
        QVERIFY(QFile::remove(base.path() + QStringLiteral("/Debug.ini")));
    else
        QVERIFY(PutDebugIni(base.path(), "[system]\nLogSaveDay=1\n"));
    // Past the re-read interval: the next record reads the file again.
    clock.Set(QStringLiteral("2024-07-01 12:05:00.000"));
    r.Write("Main", ELT_Log_ALL, "read again");
    clock.Set(QStringLiteral("2024-07-02 00:00:00.000"));
    // Had the setting still been in force, this record would have run a pass with the cut-off
    // 2024-07-01 and removed 2024-06-30. That directory staying is the proof on the disk, besides
    // the messages.
    r.Write("Main", ELT_Log_ALL, "the next day");
    // Only the pass at load.
    QCOMPARE(RetentionMessages(r), PassMessages(QStringLiteral("2024-07-01"), QStringLiteral("2024-06-30")));
    QCOMPARE(Entries(root), QStringList({"2024-06-30", "2024-07-01", "2024-07-02"}));
}

QTEST_GUILESS_MAIN(TestRetention)
#include "tst_retention.moc"

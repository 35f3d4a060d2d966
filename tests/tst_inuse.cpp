// A tree shared with hosts whose day is not ours: the disk caps and the
// retention pass keep every directory and archive that holds a file in
// use, whether modified lately or held open by another process, and still
// delete what nobody uses. In-process, one registry per row, under a
// scoped fake clock.
#include "crvapp.h"
#include "librarythreads.h"
#include "disk/inuse.h"
#include "messagecapture.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

class TestInUse : public QObject {
    Q_OBJECT

private slots:
    void passesKeepWhatIsInUse_data();
    void passesKeepWhatIsInUse();
    void leaseNoticeLeavesTheProcessAlive();
    void anotherOwnersFileCountsAsOpen();
    void handledNoticeSignalFallsBackToTime();
};

namespace {

const QString kNow = QStringLiteral("2024-07-01 12:00:00.000");
const QString kOtherDay = QStringLiteral("2024-06-29"); // a host behind by more than a day
const QString kOwnDay = QStringLiteral("2024-07-01");
const QString kArchive = QStringLiteral("Main_Error_120000.log");

// Both passes delete 2024-06-29 and older archives of a closed tree: the
// retention pass with one day kept, the caps with a floor no disk meets.
const QByteArray kRetention = "[system]\nLogSaveDay=1\n";
const QByteArray kCaps = "[system]\nMinFreeMB=2147483647\n";

void SetModifiedMSecs(const QString& path, qint64 msecs)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(msecs / 1000);
    times[0].tv_nsec = times[1].tv_nsec = long(msecs % 1000) * 1000000;
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct KillAndWait {
    void operator()(QProcess* process) const
    {
        process->kill();
        process->waitForFinished();
        delete process;
    }
};
using Holder = std::unique_ptr<QProcess, KillAndWait>;

// Another process that keeps path open ("<" to read, ">>" to append)
// until it is killed; started once the file is open.
Holder HoldOpen(const QString& path, const QString& redirect)
{
    Holder holder(new QProcess);
    holder->start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("exec 3%1\"$1\" && echo open && exec sleep 600").arg(redirect),
                   QStringLiteral("sh"), path});
    if (!holder->waitForReadyRead(30000) || !holder->readAll().startsWith("open"))
        return nullptr;
    return holder;
}

// The tree: the other host's day and an archive of that day, and our own
// day, each file last modified at the start of its day.
void BuildTree(const QString& root)
{
    for (const QString& file : {kOtherDay + QStringLiteral("/Main.log"),
                                kOtherDay + QStringLiteral("/sub/Srv.log"), kArchive,
                                kOwnDay + QStringLiteral("/Old.log")}) {
        QVERIFY(PutFile(root + file, "x"));
        const QString day = file.startsWith(kOwnDay) ? kOwnDay : kOtherDay;
        SetModifiedMSecs(root + file, LocalMSecs(day + QStringLiteral(" 00:00:00.000")));
    }
}

// Registers a log under the clock, which runs both passes once: the caps
// walk on the library's thread, waited for.
void Register(const QString& base)
{
    CRVApp app;
    app.InitialEx(QStringLiteral("Main"), 0, base);
    QVERIFY(WaitUntil([&app] { return !app.IsUpkeepBusy(); }));
    app.Release();
}

} // namespace

void TestInUse::passesKeepWhatIsInUse_data()
{
    // What happens to one file of the other host's day (or to the archive)
    // before the passes run: its modification time, in ms from the clock,
    // or a process holding it open. "kept": whether its entry stays.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("kept");
    const struct {
        const char* name;
        QString file;
        QString state;
        bool kept;
    } cases[] = {
        {"modified now", kOtherDay + "/Main.log", "+0", true},
        {"modified 120 s ago", kOtherDay + "/Main.log", "-120000", true},
        {"modified a minute ahead of this clock", kOtherDay + "/Main.log", "+60000", true},
        {"modified 121 s ago, closed", kOtherDay + "/Main.log", "-121000", false},
        {"old, open for appending elsewhere", kOtherDay + "/Main.log", ">>", true},
        {"old, only read elsewhere (a follower)", kOtherDay + "/Main.log", "<", false},
        {"old, open elsewhere one level down", kOtherDay + "/sub/Srv.log", ">>", true},
        {"old and closed", kOtherDay + "/Main.log", "", false},
    };
    for (const auto& c : cases) {
        QTest::addRow("retention, %s", c.name) << kRetention << c.file << c.state << c.kept;
        QTest::addRow("caps, %s", c.name) << kCaps << c.file << c.state << c.kept;
    }
    QTest::newRow("caps, an old archive open elsewhere") << kCaps << kArchive << ">>" << true;
    QTest::newRow("caps, an old closed archive") << kCaps << kArchive << "" << false;
}

void TestInUse::passesKeepWhatIsInUse()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, file);
    QFETCH(QString, state);
    QFETCH(bool, kept);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.path() + QStringLiteral("/Log/");
    BuildTree(root);
    QVERIFY(PutDebugIni(base.path(), ini));
    Holder holder;
    if (state.startsWith(QLatin1Char('+')) || state.startsWith(QLatin1Char('-')))
        SetModifiedMSecs(root + file, LocalMSecs(kNow) + state.toLongLong());
    else if (!state.isEmpty())
        QVERIFY((holder = HoldOpen(root + file, state)));

    {
        const MessageCapture quiet;
        const ScopedFakeClock clock(kNow);
        Register(base.path());
    }
    holder.reset(); // killed
    const QString entry = file.section(QLatin1Char('/'), 0, 0);
    QCOMPARE(QFile::exists(root + entry), kept);
    if (kept)
        QVERIFY(QFile::exists(root + file));
    // Our own day stays, though nobody uses its old file.
    QVERIFY(QFile::exists(root + kOwnDay + QStringLiteral("/Old.log")));
    // Retention leaves archives to the caps; the caps pass over what is in
    // use and delete the other old entry, before or after it.
    if (ini == kRetention)
        QVERIFY(QFile::exists(root + kArchive));
    else
        QVERIFY(!QFile::exists(root + (entry == kArchive ? kOtherDay : kArchive)));
}

void TestInUse::leaseNoticeLeavesTheProcessAlive()
{
    // While the probe holds its lease, an open of the same file for writing
    // makes the kernel notify this process: by default a signal that ends it.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString path = tmp.filePath(QStringLiteral("Main.log"));
    QVERIFY(PutFile(path, "x"));
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    {
        const ProbeLease lease(fd);
        QCOMPARE(lease.Result(), Openness::Closed);
        const int other = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const int error = errno;
        if (other >= 0)
            ::close(other);
        QCOMPARE(other, -1);
        QCOMPARE(error, EWOULDBLOCK);
    }
    // Let go: the file opens again, and this process lived through it.
    const int again = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(again >= 0);
    ::close(again);
    ::close(fd);
}

void TestInUse::anotherOwnersFileCountsAsOpen()
{
    // Only root's files can be another owner's here: a child that gives up
    // root tests one, closed everywhere, and one of its own.
    if (::geteuid() != 0)
        QSKIP("needs root, to make a file of another owner");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 0755), 0);
    const QByteArray dir = QFile::encodeName(tmp.path());
    QVERIFY(PutFile(tmp.filePath(QStringLiteral("root.log")), "x"));
    QVERIFY(PutFile(tmp.filePath(QStringLiteral("own.log")), "x"));
    const uid_t nobody = 65534;
    QCOMPARE(::chown(QFile::encodeName(tmp.filePath(QStringLiteral("own.log"))).constData(), nobody, nobody), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(90);
        const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
        struct stat rootFile, ownFile;
        if (dirFd < 0 || ::fstatat(dirFd, "root.log", &rootFile, 0) != 0
            || ::fstatat(dirFd, "own.log", &ownFile, 0) != 0)
            ::_exit(91);
        const int found = int(OpennessAt(dirFd, "root.log", rootFile)) * 10
            + int(OpennessAt(dirFd, "own.log", ownFile));
        ::_exit(found);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), int(Openness::Open) * 10 + int(Openness::Closed));
}

namespace {
void IgnoreNotice(int) {}
} // namespace

void TestInUse::handledNoticeSignalFallsBackToTime()
{
    // A host that handles the lease's notice gets no lease test: a file
    // open elsewhere but modified long ago then goes, and the pass says
    // that it judged by time alone.
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.path() + QStringLiteral("/Log/");
    BuildTree(root);
    QVERIFY(PutDebugIni(base.path(), kCaps));
    Holder holder = HoldOpen(root + kOtherDay + QStringLiteral("/Main.log"), ">>");
    QVERIFY(holder);
    struct sigaction handled = {};
    handled.sa_handler = IgnoreNotice;
    struct sigaction previous;
    QCOMPARE(::sigaction(SIGURG, &handled, &previous), 0);
    QStringList unknown;
    {
        const MessageCapture capture;
        const ScopedFakeClock clock(kNow);
        Register(base.path());
        unknown = capture.WithLabel(QStringLiteral("无法得知文件是否被其他进程打开，只按修改时间判断："));
    }
    ::sigaction(SIGURG, &previous, nullptr);
    holder.reset();
    QVERIFY(!QFile::exists(root + kOtherDay));
    QCOMPARE(unknown, QStringList({QStringLiteral("无法得知文件是否被其他进程打开，只按修改时间判断：") + root}));
}

QTEST_APPLESS_MAIN(TestInUse)
#include "tst_inuse.moc"

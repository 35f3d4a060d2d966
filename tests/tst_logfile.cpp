// A channel file's one promise about torn lines: a record is begun only
// when it fits, and what a cut write left anyway is a line of its own that
// no other writer's line can join. Short writes, the disk's room and the
// kernel's RWF_NOAPPEND are made on demand by an interposed write(2),
// fallocate(2) and pwritev2(2).
#include "disk/logfile.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The next write(2) to the file at path keeps only its first `keep` bytes;
// with othersLine set, another writer appends that line right after it.
struct ShortWrite {
    bool armed = false;
    size_t keep = 0;
    QByteArray path;
    QByteArray othersLine;
} gShortWrite;

// The disk under the file at path, as fallocate sees it: a reservation
// that reaches past capacity bytes of the file fails with error (no
// capacity: every reservation is granted). Every call is counted.
struct Disk {
    QByteArray path;
    qint64 capacity = -1;
    int error = ENOSPC;
    int calls = 0;
    off_t lastOffset = -1;
    off_t lastLength = -1;
} gDisk;

// pwritev2 as a kernel older than RWF_NOAPPEND answers it.
bool gNoAppendFlagUnknown = false;

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using WriteFn = ssize_t (*)(int, const void*, size_t);
using FallocateFn = int (*)(int, int, off_t, off_t);
using Pwritev2Fn = ssize_t (*)(int, const iovec*, int, off_t, int);

WriteFn RealWrite()
{
    static const auto real = Real<WriteFn>("write");
    return real;
}

bool IsFileAt(int fd, const QByteArray& path)
{
    struct stat mine, target;
    return !path.isEmpty() && ::fstat(fd, &mine) == 0 && ::stat(path.constData(), &target) == 0
        && mine.st_dev == target.st_dev && mine.st_ino == target.st_ino;
}

int Reserve(int fd, int mode, off_t offset, off_t len, const char* realName)
{
    if (!IsFileAt(fd, gDisk.path))
        return Real<FallocateFn>(realName)(fd, mode, offset, len);
    ++gDisk.calls;
    gDisk.lastOffset = offset;
    gDisk.lastLength = len;
    if (gDisk.capacity >= 0 && offset + len > gDisk.capacity) {
        errno = gDisk.error;
        return -1;
    }
    return Real<FallocateFn>(realName)(fd, mode, offset, len);
}

// A Disk for the file at path, room bytes past its present size.
void FillDiskLeaving(const QString& path, qint64 room, int error = ENOSPC)
{
    gDisk = {QFile::encodeName(path), QFileInfo(path).size() + room, error};
}

// A line already in a file when a test opens it.
const QByteArray kEarlier = "2024-03-05 09:05:02:000   earlier\r\n";

// A channel file in a directory of its own, opened on what head put in it.
struct OpenLog {
    QTemporaryDir tmp;
    QString path = tmp.path() + QStringLiteral("/Main.log");
    LogFile file;

    bool Open(const QByteArray& head = QByteArray())
    {
        if (!head.isEmpty() && !PutFile(path, head))
            return false;
        file.SetFileName(path);
        return file.Open(LogFile::ChannelFile);
    }
};

} // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n)
{
    if (!gShortWrite.armed || !IsFileAt(fd, gShortWrite.path))
        return RealWrite()(fd, buf, n);
    gShortWrite.armed = false;
    const ssize_t written = RealWrite()(fd, buf, std::min(n, gShortWrite.keep));
    if (!gShortWrite.othersLine.isEmpty()) {
        const int other = ::open(gShortWrite.path.constData(), O_WRONLY | O_APPEND);
        RealWrite()(other, gShortWrite.othersLine.constData(), size_t(gShortWrite.othersLine.size()));
        ::close(other);
    }
    return written;
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t len)
{
    return Reserve(fd, mode, offset, len, "fallocate");
}

extern "C" int fallocate64(int fd, int mode, off_t offset, off_t len)
{
    return Reserve(fd, mode, offset, len, "fallocate64");
}

extern "C" ssize_t pwritev2(int fd, const iovec* iov, int count, off_t offset, int flags)
{
    if (gNoAppendFlagUnknown && (flags & RWF_NOAPPEND)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Real<Pwritev2Fn>("pwritev2")(fd, iov, count, offset, flags);
}

extern "C" ssize_t pwritev64v2(int fd, const iovec* iov, int count, off_t offset, int flags)
{
    return pwritev2(fd, iov, count, offset, flags);
}

class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shortWriteNeverSplitsALine_data();
    void shortWriteNeverSplitsALine();
    void shortWriteOfABatchLosesOnlyWhatItDidNotCarry();
    void lostLinesCountTheRecordsTheyCarry();
    void lineIsNotBegunWithoutRoom_data();
    void lineIsNotBegunWithoutRoom();
    void batchKeepsTheLinesThatHaveRoom();
    void reservesOncePerChunkAtTheTrueEnd();
    void lineIsNotBegunPastTheFileSizeLimit();
    void systemCallWritesAndFailsAsWriteDoes();
};

void TestLogFile::init()
{
    gShortWrite = {};
    gDisk = {};
    gNoAppendFlagUnknown = false;
}

void TestLogFile::cleanup()
{
    init();
}

void TestLogFile::shortWriteNeverSplitsALine_data()
{
    QTest::addColumn<int>("keep");
    QTest::addColumn<QByteArray>("othersLine");
    QTest::addColumn<bool>("noAppendFlagUnknown");
    const QByteArray other = "OTHER\r\n";
    QTest::newRow("fragment alone") << 18 << QByteArray() << false;
    // Too late to cut the fragment off: the other writer's line follows it.
    // Ended in place, it stays a line of its own.
    QTest::newRow("another writer appended after the fragment") << 18 << other << false;
    QTest::newRow("one byte, then another writer") << 1 << other << false;
    QTest::newRow("two bytes, then another writer") << 2 << other << false;
    QTest::newRow("a kernel without RWF_NOAPPEND") << 18 << other << true;
}

// A cut write that no reservation prevented: another process appended past
// this one's reservation, or the file system cannot reserve.
void TestLogFile::shortWriteNeverSplitsALine()
{
    QFETCH(int, keep);
    QFETCH(QByteArray, othersLine);
    QFETCH(bool, noAppendFlagUnknown);
    OpenLog log;
    QVERIFY(log.Open(kEarlier));

    const QByteArray line = "2024-03-05 09:05:03:007   torn\r\n";
    gShortWrite = {true, size_t(keep), QFile::encodeName(log.path), othersLine};
    gNoAppendFlagUnknown = noAppendFlagUnknown;
    QVERIFY(!log.file.Write(line.toStdString()));
    QVERIFY(!gShortWrite.armed);
    const QByteArray after = EndedFragment(line, keep) + othersLine;
    QCOMPARE(ReadFile(log.path), kEarlier + after);
    QCOMPARE(log.file.TakeLostLines(), qint64(1));
    QCOMPARE(log.file.RefreshSize(), qint64(kEarlier.size() + after.size()));

    // The next line is whole and starts a line.
    const QByteArray next = "2024-03-05 09:05:04:000   next\r\n";
    QVERIFY(log.file.Write(next.toStdString()));
    QCOMPARE(ReadFile(log.path), kEarlier + after + next);
}

// Lines gathered for one write(2) (group commit): a short write keeps the
// lines it carried whole, ends the one it cut, and counts that one and the
// lines after it as lost.
void TestLogFile::shortWriteOfABatchLosesOnlyWhatItDidNotCarry()
{
    OpenLog log;
    QVERIFY(log.Open());
    const QByteArray one = "2024-03-05 09:05:03:007   one\r\n";
    const QByteArray two = "2024-03-05 09:05:03:008   two\r\n";
    const QByteArray three = "2024-03-05 09:05:03:009   three\r\n";
    const QByteArray other = "OTHER\r\n";

    log.file.BeginBatch();
    for (const QByteArray& line : {one, two, three})
        QVERIFY(log.file.Write(line.toStdString()));
    QCOMPARE(ReadFile(log.path), QByteArray()); // gathered, not yet written
    QCOMPARE(log.file.Size(), qint64(one.size() + two.size() + three.size()));
    gShortWrite = {true, size_t(one.size() + 5), QFile::encodeName(log.path), other};
    log.file.EndBatch();

    const QByteArray expected = one + EndedFragment(two, 5) + other;
    QCOMPARE(ReadFile(log.path), expected);
    QCOMPARE(log.file.RefreshSize(), qint64(expected.size()));
    QCOMPARE(log.file.TakeLostLines(), qint64(2));
    QCOMPARE(log.file.TakeLostLines(), qint64(0));
}

// A lost banner is no record, and a lost line that reported N lost records
// loses those N again: alone or in a batch, the count is of records.
void TestLogFile::lostLinesCountTheRecordsTheyCarry()
{
    OpenLog log;
    QVERIFY(log.Open());
    const std::string banner = "2024-03-05 09:05:03:007  ====\r\n";
    const std::string loss = "2024-03-05 09:05:03:007  lost: 5\r\n";
    const std::string record = "2024-03-05 09:05:03:007   record\r\n";

    const QByteArray armed = QFile::encodeName(log.path);
    gShortWrite = {true, 0, armed, QByteArray()};
    QVERIFY(!log.file.WriteLine(banner, 0));
    gShortWrite = {true, 3, armed, QByteArray()};
    QVERIFY(!log.file.WriteLine(loss, 5));
    QCOMPARE(log.file.TakeLostLines(), qint64(5));

    log.file.BeginBatch();
    QVERIFY(log.file.WriteLine(banner, 0));
    QVERIFY(log.file.WriteLine(loss, 5));
    QVERIFY(log.file.WriteLine(record));
    gShortWrite = {true, 0, armed, QByteArray()};
    log.file.EndBatch();
    QCOMPARE(log.file.TakeLostLines(), qint64(6));
    QCOMPARE(ReadFile(log.path), EndedFragment(QByteArray::fromStdString(loss), 3));
}

void TestLogFile::lineIsNotBegunWithoutRoom_data()
{
    QTest::addColumn<int>("room"); // bytes the disk has left past the file
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("written");
    const int line = 34; // the record line below
    QTest::newRow("no room at all") << 0 << ENOSPC << false;
    QTest::newRow("room for part of the line") << line - 1 << ENOSPC << false;
    QTest::newRow("the user's quota is used up") << line - 1 << EDQUOT << false;
    QTest::newRow("room for the line, not for a chunk ahead") << line << ENOSPC << true;
    // The file system cannot reserve: the line goes out as it comes.
    QTest::newRow("no fallocate here") << 0 << EOPNOTSUPP << true;
}

// A full disk leaves nothing of a record: it is not begun, so there is no
// fragment for another writer's line to follow.
void TestLogFile::lineIsNotBegunWithoutRoom()
{
    QFETCH(int, room);
    QFETCH(int, error);
    QFETCH(bool, written);
    OpenLog log;
    QVERIFY(log.Open(kEarlier));

    const QByteArray line = "2024-03-05 09:05:03:007   record\r\n";
    QCOMPARE(line.size(), 34);
    FillDiskLeaving(log.path, room, error);
    // Where the line is not to be written, a write of it would be cut
    // where the disk ends, and another writer's line would follow.
    gShortWrite = {!written, size_t(room), QFile::encodeName(log.path), "OTHER\r\n"};
    QCOMPARE(log.file.WriteLine(line.toStdString()), written);
    QCOMPARE(gShortWrite.armed, !written); // still armed: no write(2) was made
    QCOMPARE(ReadFile(log.path), written ? kEarlier + line : kEarlier);
    QCOMPARE(log.file.TakeLostLines(), qint64(written ? 0 : 1));
    QCOMPARE(gDisk.calls, error == EOPNOTSUPP ? 1 : 2); // a chunk, then the line alone

    // Room again: the next record is written. A file system that cannot
    // reserve is not asked again; elsewhere the disk had no room for a
    // chunk, so the next line is reserved afresh.
    gShortWrite = {};
    const int calls = gDisk.calls;
    gDisk.capacity = -1;
    QVERIFY(log.file.WriteLine(line.toStdString()));
    QCOMPARE(ReadFile(log.path), kEarlier + (written ? line : QByteArray()) + line);
    QCOMPARE(gDisk.calls > calls, error != EOPNOTSUPP);
}

// In a batch the lines are written from the first as long as each has
// room; the first without room is lost with every line after it, even one
// that would fit, so that no record is written without the loss line
// before it.
void TestLogFile::batchKeepsTheLinesThatHaveRoom()
{
    OpenLog log;
    QVERIFY(log.Open());
    const QByteArray one = "2024-03-05 09:05:03:007   one\r\n";
    const QByteArray loss = "2024-03-05 09:05:03:008  lost: 5\r\n";
    const QByteArray x = "x\r\n";

    FillDiskLeaving(log.path, one.size() + 10);
    log.file.BeginBatch();
    QVERIFY(log.file.WriteLine(one.toStdString()));
    QVERIFY(log.file.WriteLine(loss.toStdString(), 5));
    QVERIFY(log.file.WriteLine(x.toStdString()));
    log.file.EndBatch();
    QCOMPARE(ReadFile(log.path), one);
    QCOMPARE(log.file.Size(), qint64(one.size()));
    QCOMPARE(log.file.TakeLostLines(), qint64(6));
}

// One fallocate per chunk of lines, not per line, and at the end other
// processes' lines have moved the file to, not at the end this one kept.
void TestLogFile::reservesOncePerChunkAtTheTrueEnd()
{
    OpenLog log;
    QVERIFY(log.Open());
    gDisk = {QFile::encodeName(log.path)};
    const std::string line(100, 'r');
    const int lines = int(3 * LogFile::kReserveBytes / 100);
    for (int i = 0; i < lines; ++i)
        QVERIFY(log.file.WriteLine(line));
    // A chunk lasts kReserveBytes of lines, less the part of a line that
    // would not have fitted in the one before.
    QVERIFY2(gDisk.calls >= 3 && gDisk.calls <= 4, qPrintable(QString::number(gDisk.calls)));
    QCOMPARE(gDisk.lastLength, off_t(LogFile::kReserveBytes));

    const QByteArray others(int(2 * LogFile::kReserveBytes), 'o');
    QFile other(log.path);
    QVERIFY(other.open(QIODevice::Append));
    QCOMPARE(other.write(others), qint64(others.size()));
    other.close();
    const int calls = gDisk.calls;
    while (gDisk.calls == calls)
        QVERIFY(log.file.WriteLine(line));
    QCOMPARE(qint64(gDisk.lastOffset), QFileInfo(log.path).size() - qint64(line.size()));
}

// The host's file size limit is a full disk of its own: a line that would
// cross it is not begun, so no write is cut there, and none starts at it
// (which would raise SIGXFSZ, ending this process).
void TestLogFile::lineIsNotBegunPastTheFileSizeLimit()
{
    OpenLog log;
    QVERIFY(log.Open(kEarlier));
    const QByteArray line = "2024-03-05 09:05:03:007   record\r\n";

    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit capped = saved;
    capped.rlim_cur = rlim_t(kEarlier.size() + line.size() + line.size() / 2);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &capped), 0);
    const bool first = log.file.WriteLine(line.toStdString());
    const bool second = log.file.WriteLine(line.toStdString());
    const bool third = log.file.WriteLine(line.toStdString());
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    QVERIFY(first);
    QVERIFY(!second);
    QVERIFY(!third);
    QCOMPARE(log.file.TakeLostLines(), qint64(2));
    QCOMPARE(ReadFile(log.path), kEarlier + line);
    QVERIFY(log.file.WriteLine(line.toStdString()));
    QCOMPARE(ReadFile(log.path), kEarlier + line + line);
}

// Without a route the usual line goes out through the system call
// itself: the line reaches the file, and a write the kernel refuses loses
// the line whole and leaves its error in errno, as write() does.
void TestLogFile::systemCallWritesAndFailsAsWriteDoes()
{
    OpenLog log;
    QVERIFY(log.Open());
    const QByteArray path = QFile::encodeName(log.path);
    const std::string record = "2024-03-05 09:05:03:007   record\r\n";
    const LineWriteRoute route = gLineWriteRoute.exchange(nullptr);
    const bool written = log.file.WriteLine(record);
    // The file's descriptor, made read-only under the same number.
    int fd = 3;
    while (fd < 1024 && !IsFileAt(fd, path))
        ++fd;
    const int readOnly = ::open(path.constData(), O_RDONLY);
    const bool swapped = fd < 1024 && readOnly >= 0 && ::dup2(readOnly, fd) == fd;
    ::close(readOnly);
    errno = 0;
    const bool refused = swapped && !log.file.WriteLine(record);
    const int error = errno;
    gLineWriteRoute.store(route);

    QVERIFY(written);
    QVERIFY(swapped);
    QVERIFY(refused);
    QCOMPARE(error, EBADF);
    QCOMPARE(log.file.TakeLostLines(), qint64(1));
    QCOMPARE(ReadFile(log.path), QByteArray::fromStdString(record));
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"

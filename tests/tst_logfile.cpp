// A channel file's one promise about torn lines: a record is whole in the
// file or absent. Short writes are made on demand by an interposed write(2).
#include "disk/logfile.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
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

using WriteFn = ssize_t (*)(int, const void*, size_t);

WriteFn RealWrite()
{
    static const auto real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    return real;
}

bool IsArmedFile(int fd)
{
    struct stat mine, target;
    return gShortWrite.armed && ::fstat(fd, &mine) == 0
        && ::stat(gShortWrite.path.constData(), &target) == 0 && mine.st_dev == target.st_dev
        && mine.st_ino == target.st_ino;
}

} // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n)
{
    if (!IsArmedFile(fd))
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

class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void shortWriteNeverSplitsALine_data();
    void shortWriteNeverSplitsALine();
    void shortWriteOfABatchLosesOnlyWhatItDidNotCarry();
    void lostLinesCountTheRecordsTheyCarry();
};

void TestLogFile::shortWriteNeverSplitsALine_data()
{
    QTest::addColumn<QByteArray>("othersLine");
    QTest::addColumn<QByteArray>("after");
    const QByteArray fragment = "2024-03-05 09:05:0";
    QTest::newRow("fragment taken back") << QByteArray() << QByteArray();
    // Too late to take back: the other writer's line follows the fragment,
    // and the rest of ours must not come after it as a line of its own.
    QTest::newRow("another writer appended after the fragment")
        << QByteArray("OTHER\r\n") << fragment + "OTHER\r\n";
}

void TestLogFile::shortWriteNeverSplitsALine()
{
    QFETCH(QByteArray, othersLine);
    QFETCH(QByteArray, after);
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/Main.log");
    const QByteArray earlier = "2024-03-05 09:05:02:000   earlier\r\n";
    QVERIFY(PutFile(path, earlier));
    LogFile file;
    file.SetFileName(path);
    QVERIFY(file.Open(LogFile::ChannelFile));

    const QByteArray line = "2024-03-05 09:05:03:007   torn\r\n";
    gShortWrite = {true, 18, QFile::encodeName(path), othersLine};
    QVERIFY(!file.Write(line.toStdString()));
    QVERIFY(!gShortWrite.armed);
    QCOMPARE(ReadFile(path), earlier + after);
    QCOMPARE(file.RefreshSize(), qint64(earlier.size() + after.size()));

    // The next line is whole and starts a line.
    const QByteArray next = "2024-03-05 09:05:04:000   next\r\n";
    QVERIFY(file.Write(next.toStdString()));
    QCOMPARE(ReadFile(path), earlier + after + next);
}

// Lines gathered for one write(2) (group commit): a short write keeps the
// lines it carried whole, takes back the one it cut, and counts that one
// and the lines after it as lost.
void TestLogFile::shortWriteOfABatchLosesOnlyWhatItDidNotCarry()
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/Main.log");
    LogFile file;
    file.SetFileName(path);
    QVERIFY(file.Open(LogFile::ChannelFile));
    const QByteArray one = "2024-03-05 09:05:03:007   one\r\n";
    const QByteArray two = "2024-03-05 09:05:03:008   two\r\n";
    const QByteArray three = "2024-03-05 09:05:03:009   three\r\n";

    file.BeginBatch();
    for (const QByteArray& line : {one, two, three})
        QVERIFY(file.Write(line.toStdString()));
    QCOMPARE(ReadFile(path), QByteArray()); // gathered, not yet written
    QCOMPARE(file.Size(), qint64(one.size() + two.size() + three.size()));
    gShortWrite = {true, size_t(one.size() + 5), QFile::encodeName(path), QByteArray()};
    file.EndBatch();

    QCOMPARE(ReadFile(path), one);
    QCOMPARE(file.Size(), qint64(one.size()));
    QCOMPARE(file.TakeLostLines(), qint64(2));
    QCOMPARE(file.TakeLostLines(), qint64(0));
}

// A lost banner is no record, and a lost line that reported N lost records
// loses those N again: alone or in a batch, the count is of records.
void TestLogFile::lostLinesCountTheRecordsTheyCarry()
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + QStringLiteral("/Main.log");
    LogFile file;
    file.SetFileName(path);
    QVERIFY(file.Open(LogFile::ChannelFile));
    const std::string banner = "2024-03-05 09:05:03:007  ====\r\n";
    const std::string loss = "2024-03-05 09:05:03:007  lost: 5\r\n";
    const std::string record = "2024-03-05 09:05:03:007   record\r\n";

    const QByteArray armed = QFile::encodeName(path);
    gShortWrite = {true, 0, armed, QByteArray()};
    QVERIFY(!file.WriteLine(banner, 0));
    gShortWrite = {true, 3, armed, QByteArray()};
    QVERIFY(!file.WriteLine(loss, 5));
    QCOMPARE(file.TakeLostLines(), qint64(5));

    file.BeginBatch();
    QVERIFY(file.WriteLine(banner, 0));
    QVERIFY(file.WriteLine(loss, 5));
    QVERIFY(file.WriteLine(record));
    gShortWrite = {true, 0, armed, QByteArray()};
    file.EndBatch();
    QCOMPARE(file.TakeLostLines(), qint64(6));
    QCOMPARE(ReadFile(path), QByteArray());
}

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"

// Many threads on one log: the records one thread writes for the others
// (group commit) land exactly where each would have gone alone, through
// archive steps and a change of date, whole, once, and in each thread's
// order. In-process, with the log's clock moved on by a driver thread.
#include "crvlog.h"
#include "messagecapture.h"
#include "rvqlog_p.h"
#include "testfiles.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 16;
constexpr int kRecordsPerThread = 2500;
// Long records, so that the run passes 10 MiB a few times.
const QByteArray kPadding(900, 'x');

} // namespace

class TestGroupCommit : public QObject {
    Q_OBJECT

private slots:
    void manyThreadsOnOneLog_data();
    void manyThreadsOnOneLog();
};

void TestGroupCommit::manyThreadsOnOneLog_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("channelFiles"); // what a file of the channel is called
    QTest::newRow("main channel") << 0 << QStringLiteral("Main");
    QTest::newRow("error channel, beside the main one") << 2 << QStringLiteral("Main_Error");
}

void TestGroupCommit::manyThreadsOnOneLog()
{
    QFETCH(int, type);
    QFETCH(QString, channelFiles);
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/Log/");
    QVERIFY(QDir().mkpath(root));
    CRVLog log;
    log.Initial(QStringLiteral("Main"), 0, 1);
    const MessageCapture quiet; // the library's path diagnostics, from every thread

    // The clock runs from 23:59:57 past midnight: the first writer moves it
    // on by 16 ms after each of its records, so the run crosses midnight
    // however the threads are scheduled.
    const qint64 start = LocalMSecs(QStringLiteral("2024-03-05 23:59:57.000"));
    log.Clock().Pin(start);
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        writers.emplace_back([&, w] {
            const LogContext context{root, false};
            for (int i = 0; i < kRecordsPerThread; ++i) {
                const QByteArray text = "w" + QByteArray::number(w) + " " + QByteArray::number(i)
                    + " " + kPadding;
                log.Submit(context, CurrentMSecsSinceEpoch(), type, std::string_view(text.constData(), size_t(text.size())));
                if (w == 0)
                    log.Clock().Pin(start + 16 * (i + 1));
            }
        });
    }
    for (std::thread& t : writers)
        t.join();
    log.Release();

    // Every file of the channel (dated ones in the date directories, the
    // error file and its archives in the log root): each line whole, of the
    // file's day where the file has one, each thread's records in order
    // within a file and once in all, no file past 10 MiB by more than the
    // line that reached the limit.
    const std::string_view prefixView = LogTypePrefix(type);
    const QByteArray prefix(prefixView.data(), int(prefixView.size()));
    const qint64 longestLine = 23 + 1 + prefix.size() + 12 + kPadding.size() + 2;
    QSet<QByteArray> seen;
    int files = 0;
    for (const QString& file : TreeOf(root, QDir::Files)) {
        const QString path = QDir(root).filePath(file);
        const QString dirName = QFileInfo(path).dir().dirName();
        const bool dated = dirName != QLatin1String("Log");
        if (dated != (type == 0) || !QFileInfo(path).fileName().startsWith(channelFiles))
            continue;
        ++files;
        const QByteArray bytes = ReadFile(path);
        QVERIFY2(bytes.size() <= kFileLimit + longestLine, qPrintable(path));
        QHash<QByteArray, int> last;
        for (QByteArray line : CrLfLines(bytes)) {
            QVERIFY2(line.endsWith("\r\n"), qPrintable(path));
            line.chop(2);
            if (line.endsWith(QByteArray(88, '=')))
                continue; // the banner
            QVERIFY2(line.mid(23).startsWith(" " + prefix), line.left(60).constData());
            if (dated)
                QCOMPARE(QString::fromLatin1(line.left(10)), dirName);
            const QList<QByteArray> words = line.mid(24 + prefix.size()).split(' ');
            QCOMPARE(words.size(), 3);
            QCOMPARE(words[2], kPadding);
            const int seq = words[1].toInt();
            QVERIFY2(seq > last.value(words[0], -1), line.left(60).constData());
            last[words[0]] = seq;
            QVERIFY2(!seen.contains(words[0] + ' ' + words[1]), line.left(60).constData());
            seen.insert(words[0] + ' ' + words[1]);
        }
    }
    QCOMPARE(seen.size(), kThreads * kRecordsPerThread);
    // The run did go through archive steps and midnight.
    QVERIFY(files >= 4);
    QVERIFY(QDir(root + "2024-03-06").exists());
}

QTEST_GUILESS_MAIN(TestGroupCommit)
#include "tst_groupcommit.moc"

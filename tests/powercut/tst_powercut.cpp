// Power cuts while a host writes: the library's tree on the power-cut file
// system, cut at a moment of pressure (steady writing, right after an
// archive step, right after midnight into an existing date directory, right
// after a new date directory was made), then read as the disk holds it.
//
// Per call: every record whose call had returned is there, whole, once,
// in order per thread (error records in the error file too), which also
// means no archive was lost. Window: every record that had returned more
// than the window before the cut. Off: every record that had returned
// before the kernel's last write-back; what was lost is measured. In every
// mode every complete line is whole and well-formed, and only the last line
// of a file may be unfinished.
#include "fakeclock.h"
#include "powercutmount.h"
#include "testfiles.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Step { Steady, Archive, DateChange, NewDateDir };

constexpr int kWindowMs = 100;
// Room for the window's sweep on a busy machine: records this much older
// than the window must be there. Under a sanitizer the library and the
// simulator run several times slower (a 16-log row missed the 400 ms
// margin there once), so the margin grows; plain builds keep it tight.
// Every cut comes at least this long after the host's first record, so
// that some records are older than the window and its margin.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSweepMarginMs = 1500;
constexpr int kEarliestCutMs = 2000;
#else
constexpr int kSweepMarginMs = 400;
constexpr int kEarliestCutMs = 800;
#endif
// A record of about 1 KiB and files of 1 MiB: an archive step every
// thousand records of a log.
constexpr int kPadding = 1000;

using Counts = std::vector<std::int64_t>;

struct Sample {
    qint64 atMs;
    Counts counts;
};

// The counts the host keeps of its returned calls, one int64 per thread.
class CountsFile {
public:
    bool Map(const QString& path, int threads)
    {
        const size_t bytes = sizeof(std::int64_t) * size_t(threads);
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || size_t(st.st_size) != bytes)
            return false;
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        void* map = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, m_fd, 0);
        if (map == MAP_FAILED)
            return false;
        m_pCounts = static_cast<const std::atomic<std::int64_t>*>(map);
        m_nThreads = threads;
        return true;
    }
    ~CountsFile()
    {
        if (m_pCounts)
            ::munmap(const_cast<std::atomic<std::int64_t>*>(m_pCounts),
                     sizeof(std::int64_t) * size_t(m_nThreads));
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Counts Read() const
    {
        Counts counts;
        for (int t = 0; t < m_nThreads; ++t)
            counts.push_back(m_pCounts[t].load(std::memory_order_acquire));
        return counts;
    }

private:
    int m_fd = -1;
    int m_nThreads = 0;
    const std::atomic<std::int64_t>* m_pCounts = nullptr;
};

// Archive names carry a time: "Main_120001.log", "N3_120001_001.log".
int ArchivesIn(const QString& dir)
{
    static const QRegularExpression archive(QStringLiteral("_\\d{6}(_\\d{3})?\\.log$"));
    int n = 0;
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        n += archive.match(name).hasMatch();
    return n;
}

// What the tree after the cut holds: per thread, the records found in the
// main and in the error channel; and what was wrong with it.
struct Found {
    std::vector<QSet<qint64>> main;
    std::vector<QSet<qint64>> error;
    QStringList faults;
};

Found ReadAfterCut(const QString& logRoot, int threads)
{
    static const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} (?: =+|  t(\\d+) r(\\d+) x+| ×错误：t(\\d+) r(\\d+) x+)$"));
    Found found;
    found.main.resize(size_t(threads));
    found.error.resize(size_t(threads));
    QDirIterator it(logRoot, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const bool errorFile = it.fileName().contains(QLatin1String("_Error"));
        QList<QByteArray> lines = ReadFile(path).split('\n');
        lines.removeLast(); // after the last LF: empty, or one unfinished line
        std::vector<qint64> last(size_t(threads), -1);
        for (const QByteArray& bytes : qAsConst(lines)) {
            if (!bytes.endsWith('\r')) {
                found.faults << path + QStringLiteral(": a line without CR LF");
                continue;
            }
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(bytes.chopped(1)));
            if (!m.hasMatch()) {
                found.faults << path + QStringLiteral(": not a whole record: ") + QString::fromUtf8(bytes.left(80));
                continue;
            }
            const bool marked = !m.captured(3).isEmpty();
            if (!marked && m.captured(1).isEmpty())
                continue; // the banner
            const int t = (marked ? m.captured(3) : m.captured(1)).toInt();
            const qint64 r = (marked ? m.captured(4) : m.captured(2)).toLongLong();
            if (t >= threads || (r % 8 == 0) != marked) {
                found.faults << path + QStringLiteral(": a record of the wrong type");
                continue;
            }
            if (r <= last[size_t(t)])
                found.faults << path + QStringLiteral(": t%1 r%2 out of order").arg(t).arg(r);
            last[size_t(t)] = r;
            QSet<qint64>& channel = (errorFile ? found.error : found.main)[size_t(t)];
            if (channel.contains(r))
                found.faults << path + QStringLiteral(": t%1 r%2 twice").arg(t).arg(r);
            channel.insert(r);
        }
    }
    return found;
}

QString StartClock(Step step)
{
    return step == Step::DateChange || step == Step::NewDateDir ? QStringLiteral("@2024-03-05 23:59:59")
                                                                : QStringLiteral("@2024-03-05 12:00:00");
}

} // namespace

class TestPowerCut : public QObject {
    Q_OBJECT

private slots:
    void recordsThatSurvive_data();
    void recordsThatSurvive();
};

void TestPowerCut::recordsThatSurvive_data()
{
    QTest::addColumn<int>("durable");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("step");
    const struct {
        int durable;
        const char* name;
    } modes[] = {{0, "off"}, {1, "per call"}, {2, "window"}};
    const struct {
        int threads;
        int names;
        const char* name;
    } loads[] = {{1, 1, "1 thread"}, {16, 1, "16 threads on one name"}, {16, 16, "16 names"}};
    const struct {
        Step step;
        const char* name;
    } steps[] = {{Step::Steady, "steady writing"},
                 {Step::Archive, "an archive step at the cut"},
                 {Step::DateChange, "a date change at the cut"},
                 {Step::NewDateDir, "a new date directory at the cut"}};
    for (const auto& mode : modes) {
        for (const auto& load : loads) {
            for (const auto& step : steps) {
                QTest::addRow("%s, %s, %s", mode.name, load.name, step.name)
                    << mode.durable << load.threads << load.names << int(step.step);
            }
        }
    }
}

void TestPowerCut::recordsThatSurvive()
{
    QFETCH(int, durable);
    QFETCH(int, threads);
    QFETCH(int, names);
    QFETCH(int, step);
    const Step at = Step(step);
    QTemporaryDir tmp;
    const QString tree = tmp.path() + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/Log")));
    if (at == Step::DateChange)
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/Log/2024-03-06")));
    {
        QFile ini(tree + QStringLiteral("/Debug.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[system]\nDurable=" + QByteArray::number(durable) + "\nDurableWindowMS="
                  + QByteArray::number(kWindowMs) + "\nMaxFileMB=1\n");
    }
    PowerCutMount fs(tmp.path());
    QVERIFY2(fs.Mounted(), qPrintable(fs.Error()));

    const QString countsPath = tmp.path() + QStringLiteral("/counts");
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(RVQLOG_FAKETIME_LIB));
    env.insert(QStringLiteral("FAKETIME"), StartClock(at));
    env.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    host.setProcessEnvironment(env);
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.setStandardOutputFile(QProcess::nullDevice());
    host.start(QStringLiteral(RVQLOG_CUTHOST),
               {fs.MountPoint(), QString::number(threads), QString::number(names), countsPath,
                QString::number(kPadding)});
    QVERIFY(host.waitForStarted());
    CountsFile counts;
    QTRY_VERIFY_WITH_TIMEOUT(counts.Map(countsPath, threads), 10000);

    // Sampled every few milliseconds until the moment to cut comes.
    const QString day1 = tree + QStringLiteral("/Log/2024-03-05");
    const QString day2 = tree + QStringLiteral("/Log/2024-03-06");
    const QString firstName = names == 1 ? QStringLiteral("Main") : QStringLiteral("N0");
    const qint64 steadyCutMs = kEarliestCutMs + QRandomGenerator::global()->bounded(500);
    std::vector<Sample> samples;
    Counts beforeWriteBack;
    int archivesSeen = 0;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QVERIFY2(timer.elapsed() < 30000, "the moment to cut never came");
        QVERIFY2(host.state() == QProcess::Running, "the host ended before the cut");
        samples.push_back({timer.elapsed(), counts.Read()});
        // Off: the kernel wrote everything back once, a while before the cut.
        if (durable == 0 && beforeWriteBack.empty() && timer.elapsed() >= 200) {
            beforeWriteBack = counts.Read();
            QVERIFY(fs.WriteBack());
        }
        bool now = false;
        if (timer.elapsed() >= kEarliestCutMs) {
            switch (at) {
            case Step::Steady:
                now = timer.elapsed() >= steadyCutMs;
                break;
            case Step::Archive: {
                const int archives = ArchivesIn(day1);
                now = archives > archivesSeen && archivesSeen > 0;
                archivesSeen = archives;
                break;
            }
            case Step::DateChange:
                now = QFile::exists(day2 + QLatin1Char('/') + firstName + QStringLiteral(".log"));
                break;
            case Step::NewDateDir:
                now = QFileInfo(day2).isDir();
                break;
            }
        } else if (at == Step::Archive) {
            archivesSeen = ArchivesIn(day1);
        }
        if (now)
            break;
        QThread::usleep(1000);
    }
    // Counted first, then cut: every call counted had returned before the cut.
    QThread::usleep(QRandomGenerator::global()->bounded(3000));
    const qint64 cutMs = timer.elapsed();
    const Counts returned = counts.Read();
    QVERIFY(fs.Cut());
    host.kill();
    host.waitForFinished();
    RemoveFakeClockLeftovers();
    fs.Unmount();

    // What must be there: per call everything returned; in the window what
    // had returned a window (and a margin for the sweep) before the cut;
    // off what had returned before the write-back.
    Counts must = returned;
    if (durable == 2) {
        must.assign(size_t(threads), 0);
        for (const Sample& s : samples) {
            if (s.atMs <= cutMs - kWindowMs - kSweepMarginMs)
                must = s.counts;
        }
        QVERIFY2(*std::max_element(must.begin(), must.end()) > 0, "no sample a window before the cut");
    } else if (durable == 0) {
        must = beforeWriteBack;
    }
    const Found found = ReadAfterCut(fs.After() + QStringLiteral("/Log"), threads);
    QVERIFY2(found.faults.isEmpty(), qPrintable(found.faults.mid(0, 5).join(QLatin1Char('\n'))));
    qint64 returnedTotal = 0;
    qint64 foundTotal = 0;
    for (int t = 0; t < threads; ++t) {
        returnedTotal += returned[size_t(t)];
        foundTotal += found.main[size_t(t)].size();
        for (qint64 r = 0; r < must[size_t(t)]; ++r) {
            QVERIFY2(found.main[size_t(t)].contains(r),
                     qPrintable(QStringLiteral("t%1 r%2 missing of %3").arg(t).arg(r).arg(must[size_t(t)])));
            if (r % 8 == 0)
                QVERIFY2(found.error[size_t(t)].contains(r),
                         qPrintable(QStringLiteral("t%1 r%2 missing in the error file").arg(t).arg(r)));
        }
    }
    // Records written but not returned yet may have reached the disk too.
    qInfo("returned %lld records, %lld on the disk after the cut, %lld lost",
          static_cast<long long>(returnedTotal), static_cast<long long>(foundTotal),
          static_cast<long long>(qMax<qint64>(0, returnedTotal - foundTotal)));
}

QTEST_GUILESS_MAIN(TestPowerCut)
#include "tst_powercut.moc"

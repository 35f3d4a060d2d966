// Several processes on one log, on a real file system that fills and frees
// (powercutfs with a room limit, which has no fallocate, so every record is
// written unreserved and the kernel cuts writes where the room ends). Every
// line of every file must be a whole line of the library's, or the first
// bytes of one standing as a line of their own: never a cut record that
// another process's line runs on from.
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

#include <memory>
#include <vector>

namespace {

constexpr int kHosts = 3;
constexpr int kThreads = 4;
constexpr int kPadding = 40;
// Cut records to see, at least, before the run ends.
constexpr int kFragmentsWanted = 40;

// A pattern over the bytes of a line (each byte one Latin-1 character, so
// that a line cut inside a UTF-8 sequence still matches a part of it): the
// lines a cuthost's logs hold, without their line end.
QRegularExpression LineShapes()
{
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}");
    const QString text = QStringLiteral("t\\d+ r\\d+ x{%1}").arg(kPadding);
    const auto shape = [&](const QByteArray& line) {
        QString escaped = QRegularExpression::escape(QString::fromLatin1(line.chopped(2)));
        return escaped.replace(QStringLiteral("QQS"), stamp)
            .replace(QStringLiteral("QQT"), text)
            .replace(QStringLiteral("QQN"), QStringLiteral("\\d+"));
    };
    // Placeholders of letters alone, which escaping leaves as they are.
    QByteArray loss = LossLine("QQS", 0, "QQS");
    loss.replace("\xef\xbc\x9a" "0 ", "\xef\xbc\x9a" "QQN ");
    const QStringList shapes = {shape(Line("QQS", kUnmarked, "QQT")),
                                shape(Line("QQS", kErrorMark, "QQT")), shape(Banner("QQS")),
                                shape(loss)};
    return QRegularExpression(QStringLiteral("^(?:") + shapes.join(QLatin1Char('|'))
                              + QStringLiteral(")$"));
}

struct Tally {
    int whole = 0;
    int fragments = 0;
    int lossLines = 0;
    QStringList joined; // lines that are no line of the library's
};

// Reads every line of the files below dir against the shapes.
Tally ReadLines(const QString& dir, const QRegularExpression& shapes)
{
    Tally tally;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray bytes = ReadFile(path);
        const QList<QByteArray> pieces = bytes.split('\n');
        for (int i = 0; i < pieces.size(); ++i) {
            QByteArray line = pieces[i];
            if (line.endsWith('\r'))
                line.chop(1);
            else if (i < pieces.size() - 1 && !line.isEmpty())
                tally.joined << path + QStringLiteral(": LF alone after ") + QString::fromLatin1(line);
            if (line.isEmpty()) {
                tally.fragments += i < pieces.size() - 1 ? 1 : 0; // the last: after the last line end
                continue;
            }
            const QRegularExpressionMatch m = shapes.match(
                QString::fromLatin1(line), 0, QRegularExpression::PartialPreferCompleteMatch);
            if (m.hasMatch()) {
                ++tally.whole;
                tally.lossLines += line.contains("\xe8\xae\xb0\xe5\xbd\x95\xe4\xb8\xa2\xe5\xa4\xb1") ? 1 : 0;
            } else if (m.hasPartialMatch()) {
                ++tally.fragments;
            } else {
                tally.joined << path + QStringLiteral(": ") + QString::fromLatin1(line);
            }
        }
    }
    return tally;
}

} // namespace

class TestFullDisk : public QObject {
    Q_OBJECT

private slots:
    void recordsCutByAFullDiskNeverJoinAnotherProcessesLine();
};

void TestFullDisk::recordsCutByAFullDiskNeverJoinAnotherProcessesLine()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    PowerCutMount fs(tmp.path());
    QVERIFY2(fs.Mounted(), qPrintable(fs.Error()));
    const QRegularExpression shapes = LineShapes();
    QVERIFY2(shapes.isValid(), qPrintable(shapes.errorString()));

    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int h = 0; h < kHosts; ++h) {
        hosts.push_back(std::make_unique<QProcess>());
        QProcess& host = *hosts.back();
        host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host.setStandardOutputFile(QProcess::nullDevice());
        host.start(QStringLiteral(RVQLOG_CUTHOST),
                   {fs.MountPoint(), QString::number(kThreads), QStringLiteral("1"),
                    tmp.path() + QStringLiteral("/counts%1").arg(h), QString::number(kPadding)});
        QVERIFY(host.waitForStarted());
    }

    // The disk fills and frees: a little room at a time, while every host
    // writes as fast as it can.
    const QString log = fs.Backing() + QStringLiteral("/Log");
    Tally tally;
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; tally.fragments < kFragmentsWanted && timer.elapsed() < 60000; ++round) {
        QVERIFY(fs.SetRoom(QRandomGenerator::global()->bounded(300)));
        QThread::usleep(500);
        if (round % 200 == 0)
            tally = ReadLines(log, shapes);
    }
    // Room again, so that no write is being cut when the hosts are stopped.
    QVERIFY(fs.SetRoom(-1));
    QThread::msleep(100);
    for (const auto& host : hosts) {
        QVERIFY2(host->state() == QProcess::Running, "a host ended on its own");
        host->kill();
        host->waitForFinished();
    }
    fs.Unmount();

    tally = ReadLines(log, shapes);
    qInfo("lines: %d whole (%d loss lines), %d cut short", tally.whole, tally.lossLines,
          tally.fragments);
    QVERIFY2(tally.joined.isEmpty(), qPrintable(tally.joined.mid(0, 5).join(QLatin1Char('\n'))));
    QVERIFY(tally.fragments >= kFragmentsWanted);
    QVERIFY(tally.lossLines > 0);
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"

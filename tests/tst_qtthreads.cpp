// Many threads at once through a message handler that logs: every thread's
// records raise diagnostics, which come back through the bridge as records
// of another log, next to the threads' own Qt messages. Nothing hangs,
// nothing is lost, each thread's messages stay in order. Run in process
// (the library's objects linked in), so that ThreadSanitizer sees it all.
#include "rvqlog_qt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const int kThreads = 8;

int Records()
{
    return qEnvironmentVariableIntValue("RVQLOG_QTTHREADS_RECORDS") > 0
        ? qEnvironmentVariableIntValue("RVQLOG_QTTHREADS_RECORDS")
        : 500;
}

QByteArray BadName(int t)
{
    return "bad/" + QByteArray::number(t);
}

// Every App.log line below the log root, whatever the dates of the run.
QList<QByteArray> AppLines(const QString& logRoot)
{
    QList<QByteArray> lines;
    const QStringList days = QDir(logRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& day : days) {
        QFile file(logRoot + day + QStringLiteral("/App.log"));
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().split('\n');
    }
    return lines;
}

} // namespace

class TestQtThreads : public QObject {
    Q_OBJECT

private slots:
    void diagnosticsAndMessagesFromManyThreads();
};

void TestQtThreads::diagnosticsAndMessagesFromManyThreads()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QFile ini(tmp.path() + QStringLiteral("/Debug.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly) && ini.write("[system]\r\nDebug=1\r\n") > 0);
    ini.close();

    const QtMessageHandler testlib =
        rvqlog::InstallQtMessageHandler("App", rvqlog::QtMessageText, false);
    InitialAndLogPath("App", 0, QFile::encodeName(tmp.path()).constData());
    for (int t = 0; t < kThreads; ++t)
        InitialEx(BadName(t).constData(), 0);

    const int records = Records();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, records] {
            const QByteArray name = BadName(t);
            for (int i = 0; i < records; ++i) {
                // A name with "/" never gets a file: two diagnostics a record.
                WriteLog(name.constData(), ELT_Log_ALL, "lost");
                qWarning("t%d r%d", t, i);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    qInstallMessageHandler(testlib);

    const QString logRoot = tmp.path() + QStringLiteral("/Log/");
    QVector<int> nextMessage(kThreads, 0);
    QVector<int> failedOpens(kThreads, 0);
    for (const QByteArray& line : AppLines(logRoot)) {
        static const QByteArray kMessageMark = " ×错误：";
        const int mark = line.indexOf(kMessageMark);
        int t = -1;
        int i = -1;
        if (mark >= 0
            && std::sscanf(line.constData() + mark + kMessageMark.size(), "t%d r%d", &t, &i) == 2) {
            QVERIFY(t >= 0 && t < kThreads);
            QCOMPARE(i, nextMessage[t]);
            ++nextMessage[t];
        } else if (line.contains(" ~调试：文件打开失败：")) {
            for (int k = 0; k < kThreads; ++k) {
                if (line.contains("/" + BadName(k) + ".log"))
                    ++failedOpens[k];
            }
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        QCOMPARE(nextMessage[t], records);
        QCOMPARE(failedOpens[t], records);
    }
}

QTEST_GUILESS_MAIN(TestQtThreads)
#include "tst_qtthreads.moc"

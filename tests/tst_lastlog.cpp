// A thread's record tries the log it wrote to last first. That log must be
// one of the registry the record is written to: registries of their own
// come and go (tests, fuzzers), and one that is gone took its logs along.
// No application object, so that each registry's base is the one named.
#include "crvapp.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestLastLog : public QObject {
    Q_OBJECT

private slots:
    void neverTakenFromARegistryThatIsGone();
};

namespace {

// The contents of every NAME.log below root.
QByteArrayList LogsNamed(const QString& root, const QString& name)
{
    QByteArrayList contents;
    QDirIterator it(root, {name + QStringLiteral(".log")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            contents << file.readAll();
    }
    return contents;
}

} // namespace

void TestLastLog::neverTakenFromARegistryThatIsGone()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(first.isValid() && second.isValid());
    for (const QTemporaryDir* base : {&first, &second}) {
        CRVApp app;
        QCOMPARE(app.InitialEx(QStringLiteral("Same"), 0, base->path()), 1);
        const std::string text = base == &first ? "one" : "two";
        QCOMPARE(app.WriteLog("Same", ELT_Log_ALL, text), 1);
        QCOMPARE(app.WriteLog("Same", ELT_Log_ALL, text), 1);
    }
    for (const QTemporaryDir* base : {&first, &second}) {
        const QByteArrayList logs = LogsNamed(base->path(), QStringLiteral("Same"));
        QCOMPARE(logs.size(), 1);
        const QByteArray text = base == &first ? " one\r\n" : " two\r\n";
        QCOMPARE(logs[0].count(text), 2);
        QCOMPARE(logs[0].count("\r\n"), 3); // the banner and the two records
    }
}

QTEST_APPLESS_MAIN(TestLastLog)
#include "tst_lastlog.moc"

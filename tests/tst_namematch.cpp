// A log is found by the host's name compared with the name it keeps.
#include "format/namematch.h"
#include "pageend.h"

#include <QtTest>

#include <cstring>

class TestNameMatch : public QObject {
    Q_OBJECT

private slots:
    void sameBytesAndEndOnly_data();
    void sameBytesAndEndOnly();
};

void TestNameMatch::sameBytesAndEndOnly_data()
{
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("theirs");
    const QByteArray a15("abcdefghijklmno");
    const QByteArray a40 = a15 + a15 + "0123456789";
    for (const QByteArray& name : {QByteArray(), QByteArray("m"), a15, a15 + "p", a15 + a15 + "x", a40}) {
        QTest::addRow("%d bytes, the same", int(name.size())) << name << name;
        QTest::addRow("%d bytes, one more", int(name.size())) << name << name + "z";
        if (name.isEmpty())
            continue;
        QTest::addRow("%d bytes, one fewer", int(name.size())) << name << name.chopped(1);
        QTest::addRow("%d bytes, the first differs", int(name.size())) << name << "#" + name.mid(1);
        QTest::addRow("%d bytes, the last differs", int(name.size())) << name << name.chopped(1) + "#";
    }
    QTest::newRow("UTF-8") << QByteArray("日志") << QByteArray("日志");
    QTest::newRow("UTF-8, the last byte differs") << QByteArray("日志") << QByteArray("日忘");
}

// At every place of an aligned block a host's name may begin, and with
// the name ending where a page ends (a read past that page faults).
void TestNameMatch::sameBytesAndEndOnly()
{
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, theirs);
    NameMatch match;
    match.Assign(ours);
    const bool same = ours == theirs;
    alignas(16) char buffer[16 + 64 + 1];
    for (int skip = 0; skip < 16; ++skip) {
        memcpy(buffer + skip, theirs.constData(), size_t(theirs.size()) + 1);
        QCOMPARE(match.IsNamedBy(buffer + skip), same);
    }
    PageEnd page;
    QVERIFY(page.IsReady());
    QCOMPARE(match.IsNamedBy(page.Place(theirs)), same);
}

QTEST_APPLESS_MAIN(TestNameMatch)
#include "tst_namematch.moc"

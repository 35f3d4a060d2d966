// The index of registered logs: every name is found as it was added, at
// every length the comparison treats in its own way, and a name that
// differs in any one byte is not taken for it.
#include "crvlog.h"
#include "logindex.h"

#include <QtTest>

#include <memory>
#include <vector>

class TestLogIndex : public QObject {
    Q_OBJECT

private slots:
    void findsEveryNameAndNoNeighbour();
};

void TestLogIndex::findsEveryNameAndNoNeighbour()
{
    LogIndex index;
    std::vector<std::unique_ptr<CRVLog>> logs;
    QList<QByteArray> names;
    for (int size = 0; size <= 40; ++size) {
        QByteArray name;
        for (int i = 0; i < size; ++i)
            name += char('a' + (i * 7 + size) % 26);
        logs.push_back(std::make_unique<CRVLog>());
        index.Add(logs.back().get(), name);
        names << name;
    }
    for (int n = 0; n < names.size(); ++n) {
        const QByteArray& name = names[n];
        QCOMPARE(index.Find(std::string_view(name.constData(), size_t(name.size()))),
                 logs[size_t(n)].get());
        for (int at = 0; at < name.size(); ++at) {
            QByteArray other = name;
            other[at] = char(other[at] ^ 0x20);
            QVERIFY2(index.Find(std::string_view(other.constData(), size_t(other.size())))
                         != logs[size_t(n)].get(),
                     other.constData());
        }
    }
}

QTEST_GUILESS_MAIN(TestLogIndex)
#include "tst_logindex.moc"

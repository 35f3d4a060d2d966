// The index of registered logs: every name is found as it was added, at
// every length the comparison treats in its own way, and a name that
// differs in any one byte is not taken for it, not even one of the same
// length and hash.
#include "logs/bytehash.h"
#include "logs/crvlog.h"
#include "logs/logindex.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

class TestLogIndex : public QObject {
    Q_OBJECT

private slots:
    void findsEveryNameAndNoNeighbour();
    void namesOfOneHashFindTheirOwnLog_data();
    void namesOfOneHashFindTheirOwnLog();
};

namespace {

// The hash's own steps for a name of 17 bytes or more: words 0 and 1 are
// mixed in as h = ((h ^ word0) * kMul ^ word1) * kMul, and nothing else
// sees them. So a name whose word 0 differs has the same hash when its
// word 1 makes up for the difference.
constexpr quint64 kLengthMul = 0x9E3779B97F4A7C15ull;
constexpr quint64 kMul = 0xFF51AFD7ED558CCDull;

quint64 AfterWord0(size_t size, quint64 word0)
{
    return (size * kLengthMul ^ word0) * kMul;
}

bool Printable(uchar c)
{
    return c > ' ' && c < 0x7f && c != '/';
}

// Eight letters, mixed anew for each n in every byte, the lowest too: the
// product carries a change only upwards, so a word 0 that kept its low
// bytes would leave the low bytes of word 1 as they were.
QByteArray Letters(quint64 n)
{
    const quint64 spread = n * 0xD6E8FEB86659FD93ull;
    QByteArray letters;
    for (int i = 0; i < 8; ++i)
        letters += char('a' + (spread >> (6 * i)) % 26);
    return letters;
}

// Another printable name of the same length and hash as name (word 1 of
// name made of letters), or a null array if the search finds none.
QByteArray SameHashAs(const QByteArray& name)
{
    const quint64 target = AfterWord0(size_t(name.size()), LoadBytes(name.constData(), 8))
        ^ LoadBytes(name.constData() + 8, 8);
    for (int n = 0; n < 100000; ++n) {
        QByteArray other = name;
        other.replace(0, 8, Letters(quint64(n)));
        const quint64 word1 = target ^ AfterWord0(size_t(other.size()), LoadBytes(other.constData(), 8));
        memcpy(other.data() + 8, &word1, 8);
        if (std::all_of(other.cbegin(), other.cend(), [](char c) { return Printable(uchar(c)); }))
            return other;
    }
    return QByteArray();
}

} // namespace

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

void TestLogIndex::namesOfOneHashFindTheirOwnLog_data()
{
    QTest::addColumn<QByteArray>("name");
    // Word 1 of each is the part the other name changes.
    QTest::newRow("24 bytes, whole words") << QByteArray("Station-aBCDEFGH-Monitor");
    QTest::newRow("27 bytes, the last word overlapping") << QByteArray("Station-aBCDEFGH-Monitor-2");
    QTest::newRow("40 bytes") << QByteArray("Station-aBCDEFGH-Monitor-Channel-Door-12");
}

void TestLogIndex::namesOfOneHashFindTheirOwnLog()
{
    QFETCH(QByteArray, name);
    const QByteArray other = SameHashAs(name);
    QVERIFY2(!other.isNull(), "no printable name of the same hash found");
    const auto view = [](const QByteArray& bytes) {
        return std::string_view(bytes.constData(), size_t(bytes.size()));
    };
    // The test is only worth its name while the names do collide.
    QVERIFY(other != name);
    QCOMPARE(HashBytes(view(other)), HashBytes(view(name)));

    // Either may be added first: the second sits behind the first.
    for (const bool nameFirst : {true, false}) {
        LogIndex index;
        CRVLog nameLog, otherLog;
        if (nameFirst) {
            index.Add(&nameLog, name);
            index.Add(&otherLog, other);
        } else {
            index.Add(&otherLog, other);
            index.Add(&nameLog, name);
        }
        QCOMPARE(index.Find(view(name)), &nameLog);
        QCOMPARE(index.Find(view(other)), &otherLog);
    }
}

QTEST_GUILESS_MAIN(TestLogIndex)
#include "tst_logindex.moc"

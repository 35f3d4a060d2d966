// The record line, the prefixes, the clock renderings and the file names.
#include "format/clock.h"
#include "disk/logfile.h"
#include "format/recordformat.h"
#include "format/utf8text.h"
#include "pageend.h"

#include <QTemporaryDir>
#include <QtTest>

// Checks the text a log record is made of, from the clock reading to the bytes on disk. A pinned
// reading supplies the stamp, so expected lines can be spelled out in full, and each record goes
// through a real LogFile in a temporary directory. The text argument has no literal expectations:
// what Utf8Arg yields is compared with what Qt makes of the same bytes, for valid and broken UTF-8
// and for texts that end at a page boundary. The tests share no state, so each can run alone.
class TestRecordFormat : public QObject {
    Q_OBJECT

private slots:
    void clockRendersOneReadingThreeWays();
    void callersReadingNeverStampsBeforeTheLast();
    // Qt Test runs a slot once per row of the slot with the same name plus _data, so the two must
    // be renamed together.
    void recordLineBytes_data();
    void recordLineBytes();
    void textArgumentMatchesQtRoundTrip_data();
    void textArgumentMatchesQtRoundTrip();
    void textArgumentIsReadNoFurtherThanItsPage_data();
    void textArgumentIsReadNoFurtherThanItsPage();
    void bannerAndLossTexts();
};

// Gives the fixed moment that recordLineBytes_data spells out in its stamp; a change to one needs
// the same change in the other.
static ClockReading Pinned()
{
    std::tm tm = {};
    tm.tm_year = 2024 - 1900;
    // Months count from 0, so 2 is March; the year above counts from 1900.
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 3;
    return ClockReadingAt(0, tm, 7);
}

void TestRecordFormat::clockRendersOneReadingThreeWays()
{
    const ClockReading r = Pinned();
    // A colon, not a dot, precedes the milliseconds, which are padded to three digits: 7 becomes
    // 007.
    QCOMPARE(r.strDateTime(), QStringLiteral("2024-03-05 09:05:03:007"));
    QCOMPARE(r.strDate(), QStringLiteral("2024-03-05"));
    QCOMPARE(r.strTime(), QStringLiteral("090503"));
}

// A writer hands the clock the moment it read before it got the log; a
// writer that got the log in between may have stamped a later one.
void TestRecordFormat::callersReadingNeverStampsBeforeTheLast()
{
    LocalClock clock;
    const qint64 now = CurrentMSecsSinceEpoch();
    QCOMPARE(clock.ReadAt(now).msecsSinceEpoch, now);
    // Going back 1500 ms, more than a whole second, makes sure that a stamp wrongly rendered from
    // the older moment differs in its seconds and not only in its milliseconds.
    const ClockReading& late = clock.ReadAt(now - 1500);
    // Not an exact match: the clock may repeat its last moment or give a later one, but it must
    // not go back.
    QVERIFY(late.msecsSinceEpoch >= now);
    // The first 19 characters run up to the seconds. They are checked against the moment the
    // reading itself reports, so number and text cannot drift apart.
    QCOMPARE(QByteArray(late.stamp, 19),
             QDateTime::fromMSecsSinceEpoch(late.msecsSinceEpoch)
                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1());
    // The day is a decimal number of the form yyyyMMdd, 20240305 for instance.
    QCOMPARE(late.day, QDateTime::fromMSecsSinceEpoch(late.msecsSinceEpoch)
                           .date().toString(QStringLiteral("yyyyMMdd")).toInt());
}

void TestRecordFormat::recordLineBytes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("line");
    // The stamp takes 23 bytes and one space follows it. Then comes the prefix, two spaces for an
    // unmarked record, then the text and CR LF. That is why recordLineBytes cuts the prefixed text
    // out with mid(24, size - 26).
    const QByteArray stamp = "2024-03-05 09:05:03:007";
    QTest::newRow("type 0 is unmarked") << 0 << QByteArray("x") << stamp + "   x\r\n";
    QTest::newRow("type 3 is unmarked") << 3 << QByteArray("x") << stamp + "   x\r\n";
    QTest::newRow("type -1 is unmarked") << -1 << QByteArray("x") << stamp + "   x\r\n";
    QTest::newRow("type 7 is unmarked") << 7 << QByteArray("x") << stamp + "   x\r\n";
    QTest::newRow("debug") << 1 << QByteArray("x") << stamp + "  ~调试：x\r\n";
    QTest::newRow("error") << 2 << QByteArray("x") << stamp + "  ×错误：x\r\n";
    QTest::newRow("operation") << 4 << QByteArray("x") << stamp + "  √操作：x\r\n";
    QTest::newRow("key press") << 5 << QByteArray("x") << stamp + "  *按键：x\r\n";
    QTest::newRow("common") << 6 << QByteArray("x") << stamp + "  +普通：x\r\n";
    // 23 stamp bytes, 1 space, 2 prefix bytes and 2 for CR LF make 28; the debug prefix takes 11
    // bytes in UTF-8, which makes 37.
    QTest::newRow("empty unmarked record is 28 bytes") << 0 << QByteArray() << stamp + "   \r\n";
    QTest::newRow("empty debug record is 37 bytes") << 1 << QByteArray() << stamp + "  ~调试：\r\n";
    QTest::newRow("line breaks are kept") << 0 << QByteArray("a\nb\r\nc") << stamp + "   a\nb\r\nc\r\n";
}

void TestRecordFormat::recordLineBytes()
{
    QFETCH(int, type);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, line);
    QTemporaryDir tmp;
    LogFile file;
    file.SetFileName(tmp.filePath(QStringLiteral("f.log")));
    QVERIFY(file.Open(LogFile::ChannelFile));
    QVERIFY(WriteString2File(file, Pinned(), LogTypePrefix(type),
                             std::string_view(text.constData(), size_t(text.size()))));
    QCOMPARE(file.Size(), qint64(line.size()));
    file.Close();
    QFile f(file.FileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), line);
    // The text form of the prefixed record agrees with the bytes written.
    QCOMPARE(GetLogText(type, QString::fromUtf8(text)).toUtf8(), line.mid(24, line.size() - 26));
    if (text.isEmpty())
        QCOMPARE(line.size(), type == 1 ? 37 : 28);
}

void TestRecordFormat::textArgumentMatchesQtRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QByteArray("plain ascii text of some length");
    QTest::newRow("chinese") << QByteArray("磁盘已满");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // "abc" would become part of the last escape.
    QTest::newRow("byte-order mark at the start") << QByteArray("\xEF\xBB\xBF" "abc");
    QTest::newRow("byte-order mark inside") << QByteArray("a\xEF\xBB\xBF");
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z");
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("truncated sequence") << QByteArray("ab\xE6\x97");
    QTest::newRow("noncharacter U+FFFF") << QByteArray("\xEF\xBF\xBF");
    QTest::newRow("four-byte emoji") << QByteArray("\xF0\x9F\x98\x80");
    // ASCII is decided in blocks of 16 bytes (8 without SSE2), the last one
    // overlapping: one bad byte at every place of texts around multiples
    // of those sizes.
    for (const int size : {7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 70, 130}) {
        for (int at = 0; at < size; ++at) {
            QByteArray bytes(size, 'a');
            bytes[at] = '\x80';
            QTest::addRow("byte 0x80 at %d of %d", at, size) << bytes;
        }
    }
}

void TestRecordFormat::textArgumentMatchesQtRoundTrip()
{
    QFETCH(QByteArray, bytes);
    // Only a pointer is passed, so the text ends at its first zero byte; a row with a zero byte
    // inside would not match Qt, which gets the full length.
    const Utf8Arg arg(bytes.constData());
    const QByteArray viaQt = QString::fromUtf8(bytes).toUtf8();
    QCOMPARE(QByteArray(arg.View().data(), int(arg.View().size())), viaQt);
}

void TestRecordFormat::textArgumentIsReadNoFurtherThanItsPage_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("ascii") << QByteArray();
    QTest::newRow("two-byte character at the end") << QByteArray("\xC3\xA9");
    QTest::newRow("invalid byte at the end") << QByteArray("\xFF");
}

// A text is scanned in aligned blocks that may reach past its end, but
// never past its page: a text ending where a page ends, beginning at
// every place of a block, is measured and tested right, without a fault.
void TestRecordFormat::textArgumentIsReadNoFurtherThanItsPage()
{
    QFETCH(QByteArray, tail);
    PageEnd page;
    QVERIFY(page.IsReady());
    // The end stays put while the size grows, so the start moves back by one byte each time; 48
    // sizes cover three blocks of 16.
    for (int size = 0; size < 48; ++size) {
        const QByteArray bytes = QByteArray(size, 'a') + tail;
        const Utf8Arg arg(page.Place(bytes));
        const QByteArray viaQt = QString::fromUtf8(bytes).toUtf8();
        QCOMPARE(QByteArray(arg.View().data(), int(arg.View().size())), viaQt);
    }
}

// The examples of recordformat.h.
void TestRecordFormat::bannerAndLossTexts()
{
    // The banner exists as bytes and as a QString; both must be one space and 88 equal signs.
    QCOMPARE(QByteArray(gszFirstChar.data(), int(gszFirstChar.size())),
             " " + QByteArray(88, '='));
    QCOMPARE(gstrFirstChar.toUtf8(), " " + QByteArray(88, '='));
    QCOMPARE(LossText(3, "2024-03-05 09:05:03:007"),
             QByteArray("记录丢失：3 条，自 2024-03-05 09:05:03:007 起"));
}

QTEST_GUILESS_MAIN(TestRecordFormat)
#include "tst_recordformat.moc"

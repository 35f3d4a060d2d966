// The fleet page's requests: every value is checked before a query sees
// it, a bad one is named in the answer, and the values reach the SQL as
// bound parameters in the form PostgreSQL reads them. Also the access
// checks: which addresses count as loopback, which tokens are taken.
#include "access.h"
#include "storequery.h"
#include "webrequest.h"

#include <QtTest>

Q_DECLARE_METATYPE(QueryArgs)

namespace {

// "a=1&b=2" -> the decoded pairs a request would carry.
QueryArgs Args(const QByteArray& query)
{
    QueryArgs args;
    for (const QByteArray& pair : query.split('&')) {
        // Splitting an empty query still yields one empty piece, as does "&&", so without this
        // check Args("") would carry a pair with an empty name.
        if (pair.isEmpty())
            continue;
        const int equals = pair.indexOf('=');
        // Without '=' the index is -1 and left(-1) returns the whole pair, so "a" becomes the name
        // a with a null value. Values are decoded after the split, so an escaped "%26" cannot
        // break a pair in two.
        args.append({pair.left(equals), equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(pair.mid(equals + 1))});
    }
    return args;
}

} // namespace

// Qt Test finds the private slots by name. A slot ending in _data fills a table, and the test of
// the same name runs once per row, reading the columns with QFETCH by the names given to
// addColumn; the two tests without such a slot run once.
class TestWebRequest : public QObject
{
    Q_OBJECT

private slots:
    void badRecordsRequestIsNamed_data();
    void badRecordsRequestIsNamed();
    void recordsRequestReachesTheQueryAsParameters();
    void recordKeyText_data();
    void recordKeyText();
    void contextRequest();
    void countsComeFromSpansButAtTheEnds_data();
    void countsComeFromSpansButAtTheEnds();
    void literalsForParameters_data();
    void literalsForParameters();
    void chartBucket_data();
    void chartBucket();
    void listenAddress_data();
    void listenAddress();
    void tokens_data();
    void tokens();
    void requestToken_data();
    void requestToken();
};

void TestWebRequest::badRecordsRequestIsNamed_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("error");
    QTest::newRow("a good one") << QByteArray("from=1000&to=2000&host=alpha&host=bravo&type=error&q=disk&limit=5")
                                << QString();
    QTest::newRow("a time that is no number") << QByteArray("from=yesterday")
                                              << "from: not a whole number: yesterday";
    QTest::newRow("a negative time") << QByteArray("to=-5") << "to: not a whole number: -5";
    // 2^63 is one more than a qint64 holds, so the conversion itself fails and the message is the
    // one for text that is no number, not the one for a range.
    QTest::newRow("19 digits overflow no number") << QByteArray("from=9223372036854775808")
                                                  << "from: not a whole number: 9223372036854775808";
    QTest::newRow("beyond the year 9999") << QByteArray("from=253402300800000")
                                          << "from: 253402300800000 is not between 0 and 253402300799999";
    QTest::newRow("an empty range") << QByteArray("from=5&to=5") << "from: must be before to";
    QTest::newRow("an unknown type") << QByteArray("type=fatal")
                                     << "type: fatal is none of plain, debug, error, operation, key, common";
    QTest::newRow("an empty machine") << QByteArray("host=") << "host: a value must have 1 to 256 bytes";
    QTest::newRow("a limit of 0") << QByteArray("limit=0") << "limit: 0 is not between 1 and 500";
    QTest::newRow("a limit twice") << QByteArray("limit=1&limit=2") << "limit: given more than once";
    QTest::newRow("a key of two parts") << QByteArray("before=1.2")
                                        << "before: not a record key (three numbers joined by dots): 1.2";
    // An unknown name is an error and is not skipped, because a mistyped filter that was ignored
    // would quietly return records of more machines than asked for.
    QTest::newRow("a name it does not know") << QByteArray("hosts=alpha") << "unknown parameter: hosts";
    QTest::newRow("a context parameter") << QByteArray("file=1") << "unknown parameter: file";
    QTest::newRow("text of 201 characters") << "q=" + QByteArray(201, 'x') << "q: longer than 200 characters";
    // Each x becomes "%C3%97", which decodes to one character of 2 bytes: 200 characters in 400
    // bytes pass, so the bound of q counts characters, while that of host counts bytes.
    QTest::newRow("text of 200 characters, not bytes") << "q=" + QByteArray(200, 'x').replace("x", "%C3%97")
                                                       << QString();
}

void TestWebRequest::badRecordsRequestIsNamed()
{
    QFETCH(QByteArray, query);
    QFETCH(QString, error);
    RecordsRequest request;
    QCOMPARE(ParseRecordsRequest(Args(query), request), error);
}

void TestWebRequest::recordsRequestReachesTheQueryAsParameters()
{
    RecordsRequest request;
    // Decoded, the first host is al"pha and the text is 50%_zq';--, which hold characters that
    // have a meaning in an array literal, in a LIKE pattern and in SQL itself.
    QCOMPARE(ParseRecordsRequest(Args("from=1000&host=al%22pha&host=bravo&type=error&q=50%25_zq%27;--"
                                      "&before=1734775503007000.12.4096&limit=20"),
                                 request),
             QString());
    const StoreQuery query = RecordsQuery(request);
    // The order follows $1 to $8: start, machines, types, text pattern, the three parts of the
    // key, row limit. The missing end takes no place in the list. The limit goes out as 20 + 1 =
    // 21, since the row past the page tells that another page follows.
    QCOMPARE(query.params, (QList<QByteArray>{"1000", "{\"al\\\"pha\",\"bravo\"}", "{\"error\"}",
                                              "%50\\%\\_zq';--%", "1734775503007000", "12", "4096", "21"}));
    // Nothing of the values is in the statement's text.
    for (const char* value : {"pha", "zq", "--", "4096"})
        QVERIFY2(!query.sql.contains(value), value);
    QVERIFY(query.sql.contains("host = ANY($2::text[])"));
    // The row comparison goes part by part: stamp, then file, then offset. With the same three
    // columns descending in ORDER BY, it picks exactly the rows that come after the key, even
    // among records with equal stamps.
    QVERIFY(query.sql.contains("(logged_at, file_id, file_offset) < ("));
    QVERIFY(query.sql.endsWith("ORDER BY logged_at DESC, file_id DESC, file_offset DESC LIMIT $8::int"));
}

void TestWebRequest::recordKeyText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three numbers") << QByteArray("1734775503007000.12.4096") << true;
    QTest::newRow("zeros") << QByteArray("0.0.0") << true;
    QTest::newRow("two numbers") << QByteArray("1.2") << false;
    QTest::newRow("four numbers") << QByteArray("1.2.3.4") << false;
    QTest::newRow("an empty part") << QByteArray("1..3") << false;
    QTest::newRow("a sign") << QByteArray("-1.2.3") << false;
    QTest::newRow("a blank") << QByteArray("1.2.3 ") << false;
}

void TestWebRequest::recordKeyText()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const std::optional<RecordKey> key = RecordKey::FromText(text);
    QCOMPARE(bool(key), valid);
    // A valid key must come back as the same text, since the page hands a key out as text and gets
    // it back in the parameter before.
    if (key)
        QCOMPARE(key->ToText(), text);
}

void TestWebRequest::contextRequest()
{
    ContextRequest request;
    QCOMPARE(ParseContextRequest(Args("file=7&offset=4096&around=3"), request), QString());
    QCOMPARE(ContextQuery(request).params, (QList<QByteArray>{"7", "4096", "3"}));
    // The object still holds file 7 from the parse above, yet the missing file is noticed: the
    // check goes by the arguments given now, not by what an earlier call left.
    QCOMPARE(ParseContextRequest(Args("offset=4096"), request), QStringLiteral("file and offset: both are needed"));
    QCOMPARE(ParseContextRequest(Args("file=7&offset=1&around=101"), request),
             QStringLiteral("around: 101 is not between 1 and 100"));
}

void TestWebRequest::countsComeFromSpansButAtTheEnds_data()
{
    constexpr qint64 kQuarter = 15 * 60000;
    constexpr qint64 kHour = 4 * kQuarter;
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<qint64>("bar");  // 0: the machine table
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("table");  // empty: the records
    // The base lies on a whole hour, 481882 * 3600000, so the offsets in the rows alone decide how
    // the ranges cut hours and quarters.
    const qint64 hour = 1734775200000;  // 2024-12-21 10:00:00 UTC
    QTest::newRow("a week's 3-hour bars: hours") << hour << hour + 168 * kHour << 3 * kHour << QString()
                                                 << "rvqlog_web_hour";
    // A 15-minute bar would cut an hour in four, so quarters are needed. The ends are ragged by 17
    // and 43 seconds; the whole quarters run from hour + 900000 to hour + 86400000.
    QTest::newRow("a day's 15-minute bars: quarters") << hour + 17000 << hour + 24 * kHour + 43000 << kQuarter
                                                      << QString() << "rvqlog_web_quarter";
    QTest::newRow("5-minute bars cut quarters") << hour << hour + 8 * kHour << qint64(5 * 60000) << QString() << QString();
    QTest::newRow("the machine table of a day: hours") << hour + 1 << hour + 24 * kHour << qint64(0) << QString()
                                                       << "rvqlog_web_hour";
    // The start rounds up to hour + 3600000 and the end rounds down to the same time, so no whole
    // hour is left. Three quarters do fit, from hour + 900000 to hour + 3600000.
    QTest::newRow("no whole hour: quarters") << hour + 1000 << hour + kHour + 1000 << qint64(0) << QString()
                                             << "rvqlog_web_quarter";
    QTest::newRow("exactly one quarter") << hour << hour + kQuarter << qint64(0) << QString() << "rvqlog_web_quarter";
    QTest::newRow("within one quarter") << hour + 1000 << hour + kQuarter - 1000 << qint64(0) << QString()
                                        << QString();
    QTest::newRow("a text search reads the records") << hour << hour + 168 * kHour << 3 * kHour
                                                     << QStringLiteral("disk") << QString();
}

void TestWebRequest::countsComeFromSpansButAtTheEnds()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(qint64, bar);
    QFETCH(QString, text);
    QFETCH(QString, table);
    Selection selection;
    selection.text = text;
    const CountTable* counts = ChooseCounts(selection, from, to, bar);
    QCOMPARE(counts ? QString::fromLatin1(counts->table) : QString(), table);
    const StoreQuery query = bar ? ChartQuery(selection, from, to, bar) : MachinesQuery(selection, from, to);
    QCOMPARE(query.sql.contains("rvqlog_web_"), bool(counts));
    if (counts) {
        QVERIFY(query.sql.contains(counts->table));
        // The first whole span and the end of the last one.
        QVERIFY(query.params.contains(QByteArray::number((from + counts->spanMs - 1) / counts->spanMs
                                                         * counts->spanMs)));
        // Integer division drops the rest and so rounds down; the start above gains spanMs - 1
        // first and so rounds up, while a start already on a boundary stays where it is.
        QVERIFY(query.params.contains(QByteArray::number(to / counts->spanMs * counts->spanMs)));
    }
}

void TestWebRequest::literalsForParameters_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("array");
    QTest::addColumn<QByteArray>("pattern");  // of the values joined
    QTest::newRow("plain") << QStringList{QStringLiteral("alpha")} << QByteArray("{\"alpha\"}")
                           << QByteArray("%alpha%");
    // The array literal escapes both the quote and the backslash. The pattern doubles the
    // backslash alone, as the quote means nothing to LIKE.
    QTest::newRow("quote and backslash") << QStringList{QStringLiteral("a\"b\\c")} << QByteArray("{\"a\\\"b\\\\c\"}")
                                         << QByteArray("%a\"b\\\\c%");
    // Within the quotes PostgreSQL reads braces and commas as part of the element, and "NULL" as a
    // text of four letters; unquoted it would be a null element.
    QTest::newRow("braces and commas") << QStringList{QStringLiteral("{x,y}"), QStringLiteral("NULL")}
                                       << QByteArray("{\"{x,y}\",\"NULL\"}") << QByteArray("%{x,y}NULL%");
    // The array is compared with =, where % and _ are plain characters; in the pattern each needs
    // a backslash, or 100%_ would match other texts too.
    QTest::newRow("wildcards") << QStringList{QStringLiteral("100%_")} << QByteArray("{\"100%_\"}")
                               << QByteArray("%100\\%\\_%");
    QTest::newRow("UTF-8") << QStringList{QStringLiteral("错误")} << QByteArray("{\"错误\"}") << QByteArray("%错误%");
}

void TestWebRequest::literalsForParameters()
{
    QFETCH(QStringList, values);
    QFETCH(QByteArray, array);
    QFETCH(QByteArray, pattern);
    QCOMPARE(ArrayLiteral(values), array);
    QCOMPARE(ContainsPattern(values.join(QString())), pattern);
}

void TestWebRequest::chartBucket_data()
{
    constexpr qint64 kMinute = 60000;
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("bucket");
    QTest::newRow("an hour: minutes") << 60 * kMinute << kMinute;
    QTest::newRow("two hours: 1 minute, 120 bars") << 120 * kMinute << kMinute;
    // One millisecond past 120 minutes would need a 121st one-minute bar, so the width steps up to
    // 5 minutes.
    QTest::newRow("two hours and a millisecond: 5 minutes") << 120 * kMinute + 1 << 5 * kMinute;
    QTest::newRow("a day: 15 minutes") << 1440 * kMinute << 15 * kMinute;
    QTest::newRow("a week: 3 hours") << 7 * 1440 * kMinute << 180 * kMinute;
    // About 521 bars: here the bound of 120 gives way and the width stays at a week.
    QTest::newRow("ten years: weeks") << 3650 * 1440 * kMinute << 7 * 1440 * kMinute;
}

void TestWebRequest::chartBucket()
{
    QFETCH(qint64, span);
    QFETCH(qint64, bucket);
    const qint64 from = 1734775503007;
    QCOMPARE(ChartBucketMs(from, from + span), bucket);
}

void TestWebRequest::listenAddress_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("loopback") << QByteArray("127.0.0.1:8080") << true << true;
    QTest::newRow("all of 127/8") << QByteArray("127.3.4.5:80") << true << true;
    QTest::newRow("IPv6 loopback") << QByteArray("[::1]:8080") << true << true;
    QTest::newRow("any port") << QByteArray("127.0.0.1:0") << true << true;
    QTest::newRow("every address") << QByteArray("0.0.0.0:8080") << true << false;
    QTest::newRow("IPv6 every address") << QByteArray("[::]:8080") << true << false;
    QTest::newRow("IPv4 in IPv6 loopback is not ::1") << QByteArray("[::ffff:127.0.0.1]:80") << true << false;
    QTest::newRow("a LAN address") << QByteArray("192.168.1.2:8080") << true << false;
    QTest::newRow("a name") << QByteArray("localhost:8080") << false << false;
    QTest::newRow("no port") << QByteArray("127.0.0.1") << false << false;
    QTest::newRow("port too large") << QByteArray("127.0.0.1:65536") << false << false;
    QTest::newRow("negative port") << QByteArray("127.0.0.1:-1") << false << false;
    // The last colon splits this into ::1 and 8080; without brackets the host is tried as IPv4 and
    // fails.
    QTest::newRow("IPv6 without brackets") << QByteArray("::1:8080") << false << false;
}

void TestWebRequest::listenAddress()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(bool, loopback);
    const std::optional<ListenAddress> address = ParseListenAddress(text);
    QCOMPARE(bool(address), valid);
    if (address)
        QCOMPARE(address->loopback, loopback);
}

void TestWebRequest::tokens_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("token");  // empty: refused
    QTest::newRow("one line") << QByteArray("0123456789abcdef\n") << QByteArray("0123456789abcdef");
    QTest::newRow("CR LF") << QByteArray("0123456789abcdef\r\n") << QByteArray("0123456789abcdef");
    QTest::newRow("15 bytes") << QByteArray("0123456789abcde\n") << QByteArray();
    // One line break is dropped from the end; the one inside stays and fails the byte check.
    QTest::newRow("two lines") << QByteArray("0123456789abcdef\nmore\n") << QByteArray();
    QTest::newRow("a blank") << QByteArray("0123456789 abcdef") << QByteArray();
    QTest::newRow("a cookie separator") << QByteArray("0123456789;abcdef") << QByteArray();
    QTest::newRow("513 bytes") << QByteArray(513, 'x') << QByteArray();
}

void TestWebRequest::tokens()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, token);
    // A refusal becomes an empty token here, which cannot be mistaken for an accepted one, as that
    // has at least 16 bytes.
    QCOMPARE(ParseToken(text).value_or(QByteArray()), token);
    const QByteArray expected = "0123456789abcdef";
    QVERIFY(SameToken(expected, expected));
    // The difference sits in the last byte and is one of case, so a comparison that stopped early
    // or ignored case would fail here.
    QVERIFY(!SameToken("0123456789abcdeF", expected));
    QVERIFY(!SameToken("0123456789abcde", expected));
    QVERIFY(!SameToken(QByteArray(), expected));
}

void TestWebRequest::requestToken_data()
{
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<QByteArray>("token");
    QTest::newRow("bearer") << QByteArray("Bearer abc") << QByteArray() << QByteArray("abc");
    QTest::newRow("cookie among others") << QByteArray() << QByteArray("a=1; rvqlog_token=abc; b=2")
                                         << QByteArray("abc");
    QTest::newRow("bearer before cookie") << QByteArray("Bearer abc") << QByteArray("rvqlog_token=xyz")
                                          << QByteArray("abc");
    QTest::newRow("another scheme") << QByteArray("Basic abc") << QByteArray() << QByteArray();
    QTest::newRow("a cookie whose name ends alike") << QByteArray() << QByteArray("my_rvqlog_token=abc")
                                                    << QByteArray();
}

void TestWebRequest::requestToken()
{
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, cookie);
    QFETCH(QByteArray, token);
    QCOMPARE(RequestToken(authorization, cookie), token);
}

// The guiless main sets up a QCoreApplication, so the tests run without a display. The moc file
// has to be included below because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestWebRequest)
#include "tst_webrequest.moc"

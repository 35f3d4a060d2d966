// rvqlog ship's pure parts: which log a file name belongs to, how a
// file's bytes become COPY rows, which text the store can take, and how a
// compressed archive is read at the places stored for it. The
// shipping itself, against a real PostgreSQL, is the check
// scripts/checks/shipping-store.sh.
#include "shipper/copyrows.h"
#include "shipper/logname.h"
#include "shipper/unpackedfile.h"
#include "shipper/utf8.h"

#include "disk/compression.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

// QTest::addColumn and QFETCH carry column values in a QVariant, so a type used as a column has to
// be known to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<LogFileName>)
// Reads at (place, size); a size of 0 releases the stream instead.
using Reads = QList<QPair<qint64, qint64>>;
// The alias gives the nested template a name without a comma; the macro would otherwise take the
// comma inside QPair as a separator between two arguments.
Q_DECLARE_METATYPE(Reads)

namespace {

// 115 bytes long: a stamp of 23, two spaces, 88 equals signs and the line end. The offsets
// expected in wholeRecordsOnly count on the banner taking up its place in the file although it
// yields no row.
const QByteArray kBanner = "2024-03-05 09:05:03:007  " + QByteArray(88, '=') + "\r\n";

// Builds one record as it stands in a log file. The stamp and its space take 24 bytes and the line
// end 2, so with the two-space mark a one-letter text gives 29 bytes. The mark is passed in with
// its own leading space.
QByteArray Line(const QByteArray& mark, const QByteArray& text)
{
    return "2024-03-05 09:05:03:007 " + mark + text + "\r\n";
}

// The rows as lists of fields (file_ref, type, logged_at, utc_offset,
// text, raw, cut_from, file_offset).
QList<QList<QByteArray>> Fields(const CopyRows& rows)
{
    // Splitting at raw line feeds and tabs works because COPY's text format writes those inside a
    // value as backslash sequences. A field that came out unescaped would shift the later ones and
    // fail the comparison.
    QList<QList<QByteArray>> out;
    for (const QByteArray& line : rows.Data().split('\n')) {
        // The line feed that ends the last row leaves an empty piece after it, which is no row.
        if (!line.isEmpty())
            out << line.split('\t');
    }
    return out;
}

} // namespace

// Qt Test runs initTestCase once before the other slots and calls each test once per row of the
// _data slot of the same name. The tests work on names and bytes in memory, except
// compressedReadAtPlaces, which needs a real file.
class TestShipper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readingsOfFileNames_data();
    void readingsOfFileNames();
    void sureNamesDecide_data();
    void sureNamesDecide();
    void recordsBecomeRows_data();
    void recordsBecomeRows();
    void wholeRecordsOnly_data();
    void wholeRecordsOnly();
    void textLongerThanTheLimitIsCut();
    void storableUtf8_data();
    void storableUtf8();
    void compressedReadAtPlaces_data();
    void compressedReadAtPlaces();
};

void TestShipper::initTestCase()
{
    // The zone's offset goes into every row: pin one without daylight
    // saving time, whatever zone the suite runs in.
    qputenv("TZ", "Asia/Kolkata");
    // The C library's local-time functions work from the zone that tzset loaded, so the changed
    // variable has to be read in before a test converts a time. Kolkata is 5 h 30 min ahead of
    // UTC, hence the 19800 seconds in the expected rows.
    tzset();
}

// The flag tells whether the file lies in the log root or in a date directory, and the same ending
// means different things there: _Error marks the error channel in the root but is part of the name
// in a date directory. Where two readings are expected, the one with the shorter name comes first,
// and the list comparison checks that order too.
void TestShipper::readingsOfFileNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("inRoot");
    QTest::addColumn<QList<LogFileName>>("readings");
    auto r = [](const char* name, const char* channel) {
        return LogFileName{QString::fromUtf8(name), QString::fromUtf8(channel)};
    };
    QTest::newRow("daily file") << "Main.log" << false << QList<LogFileName>{r("Main", "main")};
    QTest::newRow("debug file, or a log named Main_Debug")
        << "Main_Debug.log" << false << QList<LogFileName>{r("Main", "debug"), r("Main_Debug", "main")};
    QTest::newRow("archive, or a daily file")
        << "Main_091502.log" << false << QList<LogFileName>{r("Main", "main"), r("Main_091502", "main")};
    // The suffixes come off together: time, counter, _Debug and _frist are all removed to leave
    // Srv. The spelling frist is part of the file name being recognised and must stay as it is.
    QTest::newRow("server-mode first debug file with a counter")
        << "Srv_091502_001_Debug_frist.log" << false
        << QList<LogFileName>{r("Srv", "debug"), r("Srv_091502_001_Debug_frist", "main")};
    QTest::newRow("a log name with _Error in a date directory")
        << "Door_Error.log" << false << QList<LogFileName>{r("Door_Error", "main")};
    QTest::newRow("its error file") << "Door_Error_Error.log" << true << QList<LogFileName>{r("Door_Error", "error")};
    // Only the final _Error is taken off. The _Operator_010203 before it stays in the name, so
    // there is a single reading, and sureNamesDecide relies on such a file to settle an ambiguous
    // one.
    QTest::newRow("a log name like an operator archive, its error file")
        << "Fan_Operator_010203_Error.log" << true << QList<LogFileName>{r("Fan_Operator_010203", "error")};
    QTest::newRow("operator archive with a counter")
        << "Main_Operator_143015_001.log" << true << QList<LogFileName>{r("Main", "operator")};
    QTest::newRow("not the library's") << "notes.txt" << false << QList<LogFileName>{};
    QTest::newRow("no channel in the root") << "Main.log" << true << QList<LogFileName>{};
}

void TestShipper::readingsOfFileNames()
{
    QFETCH(QString, file);
    QFETCH(bool, inRoot);
    QFETCH(QList<LogFileName>, readings);
    QCOMPARE(ReadingsOf(file, inRoot), readings);
}

// A name is sure when some file in the listing can be read in one way only. Main.log can only be
// Main, so Main_091502.log beside it is taken for an archive of Main; X_Debug_Error.log in the
// root makes X_Debug a log of its own, so X_Debug.log is not the debug file of X.
void TestShipper::sureNamesDecide_data()
{
    QTest::addColumn<QStringList>("dayFiles");
    QTest::addColumn<QStringList>("rootFiles");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("channel");
    QTest::newRow("an archive beside its daily file")
        << QStringList{"Main.log", "Main_091502.log"} << QStringList{} << "Main_091502.log" << "Main" << "main";
    QTest::newRow("a log's daily file whose name ends like an archive's")
        << QStringList{"Fan_Operator_010203.log"} << QStringList{"Fan_Operator_010203_Error.log"}
        << "Fan_Operator_010203.log" << "Fan_Operator_010203" << "main";
    // Both files have two readings, so neither makes a name sure and the choice falls back to the
    // shorter name.
    QTest::newRow("nothing sure: the shorter name")
        << QStringList{"Srv_091502_frist.log", "Srv_120000.log"} << QStringList{} << "Srv_120000.log" << "Srv"
        << "main";
    QTest::newRow("a log named X_Debug with its error file")
        << QStringList{"X_Debug.log"} << QStringList{"X_Debug_Error.log"} << "X_Debug.log" << "X_Debug" << "main";
}

void TestShipper::sureNamesDecide()
{
    QFETCH(QStringList, dayFiles);
    QFETCH(QStringList, rootFiles);
    QFETCH(QString, file);
    // The bool has the meaning of inRoot in ReadingsOf: false for a file in a date directory, true
    // for one in the log root.
    QList<QPair<QString, bool>> files;
    for (const QString& f : dayFiles)
        files << qMakePair(f, false);
    for (const QString& f : rootFiles)
        files << qMakePair(f, true);
    LogFileName reading;
    // The file asked about is itself in the listing that SureNames gets, as it would be in a real
    // directory. It is always looked up as a file of a date directory, hence the false.
    QVERIFY(ResolveName(file, false, SureNames(files), reading));
    QTEST(reading.name, "name");
    QTEST(reading.channel, "channel");
}

// Expected fields are in COPY's text format, where \N stands for NULL: no raw bytes were needed
// and nothing was cut. The last field is 100 because the test hands the bytes over as starting at
// that offset of the file.
void TestShipper::recordsBecomeRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("row");
    const QByteArray time = "2024-03-05 09:05:03.007+05:30";
    QTest::newRow("plain") << Line("  ", "disk full")
                           << QByteArrayList{"1", "plain", time, "19800", "disk full", "\\N", "\\N", "100"};
    QTest::newRow("error mark") << Line(" ×错误：", "disk full")
                                << QByteArrayList{"1", "error", time, "19800", "disk full", "\\N", "\\N", "100"};
    QTest::newRow("operation mark") << Line(" √操作：", "tape")
                                    << QByteArrayList{"1", "operation", time, "19800", "tape", "\\N", "\\N", "100"};
    QTest::newRow("key mark") << Line(" *按键：", "F1")
                              << QByteArrayList{"1", "key", time, "19800", "F1", "\\N", "\\N", "100"};
    QTest::newRow("debug mark") << Line(" ~调试：", "probe")
                                << QByteArrayList{"1", "debug", time, "19800", "probe", "\\N", "\\N", "100"};
    QTest::newRow("line breaks, tab and backslash escaped for COPY")
        << Line("  ", "a\nb\r\n\\c\td")
        << QByteArrayList{"1", "plain", time, "19800", "a\\nb\\r\\n\\\\c\\td", "\\N", "\\N", "100"};
    QTest::newRow("a continued record: its marks as written")
        << Line(" ×错误：", "login failed\r\n\t| 2024-03-05 08:00:00:000  √操作：admin logged in")
        << QByteArrayList{"1", "error", time, "19800",
                          "login failed\\r\\n\\t| 2024-03-05 08:00:00:000  √操作：admin logged in", "\\N",
                          "\\N", "100"};
    // The bad byte becomes U+FFFD (ef bf bd) in the text, while raw holds the original x, ff, y as
    // hex 78ff79. The literal stands for two backslashes before the x: COPY removes one, and the
    // bytea input then sees its \x prefix.
    QTest::newRow("not UTF-8: decoded, raw bytes kept")
        << Line("  ", "x\xffy")
        << QByteArrayList{"1", "plain", time, "19800", "x\xef\xbf\xbdy", "\\\\x78ff79", "\\N", "100"};
    // The length is given because a QByteArray built from a plain literal would end at the NUL.
    QTest::newRow("NUL, which PostgreSQL's text cannot hold")
        << Line("  ", QByteArray("x\0y", 3))
        << QByteArrayList{"1", "plain", time, "19800", "x\xef\xbf\xbdy", "\\\\x780079", "\\N", "100"};
    // The stamp has the right shape but 30 February does not exist, so the row gets the file's
    // modification time and the stamp stays in the text, where it is not lost.
    QTest::newRow("no such local time: the file's time, line kept whole")
        << QByteArray("2024-02-30 09:05:03:007   odd\r\n")
        << QByteArrayList{"1", "plain", "2024-03-05 09:05:03.007+05:30", "19800",
                          "2024-02-30 09:05:03:007   odd", "\\N", "\\N", "100"};
    QTest::newRow("text before the first time stamp")
        << QByteArray("left over\r\n")
        << QByteArrayList{"1", "plain", "2024-03-05 09:05:03.007+05:30", "19800", "left over", "\\N", "\\N", "100"};
}

void TestShipper::recordsBecomeRows()
{
    QFETCH(QByteArray, bytes);
    CopyRows rows;
    // 2024-03-05 09:05:03.007 in Kolkata, for records without a time.
    const qint64 mtimeMs = 1709609703007;
    // The arguments after the size are atRest and final: the file has stopped growing but still
    // exists. Take returns the number of bytes it used up, and here that must be the whole input.
    QCOMPARE(rows.Take(1, 100, bytes.constData(), bytes.size(), true, false, mtimeMs), bytes.size());
    QCOMPARE(rows.Count(), 1);
    QTEST(QByteArrayList(Fields(rows).first()), "row");
}

// Taken is how far the reader may move on, and offsets are the places where the rows' records
// start. Bytes not taken are to be offered again later, so a record must not be counted as taken
// before its end is certain.
void TestShipper::wholeRecordsOnly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("atRest");
    QTest::addColumn<bool>("final");
    QTest::addColumn<int>("taken");
    QTest::addColumn<QByteArrayList>("offsets");
    const QByteArray a = Line("  ", "a");
    const QByteArray b = Line("  ", "b\r\nsecond line");
    QTest::newRow("banner takes its bytes, makes no row")
        << kBanner + a << true << false << int(kBanner.size() + a.size())
        << QByteArrayList{QByteArray::number(kBanner.size())};
    QTest::newRow("a multi-line record is one row") << a + b << true << false << int(a.size() + b.size())
                                                    << QByteArrayList{"0", QByteArray::number(a.size())};
    // A text that holds a whole record of another time and type: a row of
    // its own as written by default, one row with ContinuationLines=1.
    const QByteArray forged = "2024-03-05 08:00:00:000  √操作：admin logged in";
    // The inner line starts with a stamp, so it opens a record at 29 + 24 + 12 + 14 = 79: the
    // first record, then the stamp, the mark and the first text line of the second. In the
    // continued form a tab and a bar stand before the stamp, and it remains text.
    const QByteArray asGiven = Line(" ×错误：", "login failed\r\n" + forged);
    const QByteArray continued = Line(" ×错误：", "login failed\r\n\t| " + forged);
    QTest::newRow("a forged record in a text as given: a row of its own")
        << a + asGiven << true << false << int(a.size() + asGiven.size())
        << QByteArrayList{"0", QByteArray::number(a.size()), QByteArray::number(a.size() + asGiven.size() - forged.size() - 2)};
    QTest::newRow("a continued record is one row")
        << a + continued + a << true << false << int(2 * a.size() + continued.size())
        << QByteArrayList{"0", QByteArray::number(a.size()), QByteArray::number(a.size() + continued.size())};
    // The second record ends with a line break, yet more lines may still follow it while the file
    // grows, so only the first 29 bytes are taken.
    QTest::newRow("last record waits while the file grows")
        << a + b << false << false << int(a.size()) << QByteArrayList{"0"};
    QTest::newRow("a record without its line end waits at rest")
        << a + "2024-03-05 09:05:03:007   half" << true << false << int(a.size()) << QByteArrayList{"0"};
    QTest::newRow("but not once the file is gone")
        << a + "2024-03-05 09:05:03:007   half" << true << true << int(a.size() + 30)
        << QByteArrayList{"0", QByteArray::number(a.size())};
    // Not even the complete first line is taken: the 15 bytes after it may turn out to be a stamp
    // or another line of the same record, and only the next bytes can tell.
    QTest::newRow("a time stamp cut short is no record start yet")
        << a + "2024-03-05 09:0" << false << false << 0 << QByteArrayList{};
}

void TestShipper::wholeRecordsOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, atRest);
    QFETCH(bool, final);
    CopyRows rows;
    // A modification time of 0 does no harm here, since only the taken bytes and the offsets are
    // compared.
    QTEST(rows.Take(1, 0, bytes.constData(), bytes.size(), atRest, final, 0), "taken");
    QByteArrayList offsets;
    for (const QList<QByteArray>& f : Fields(rows))
        offsets << f.last();
    QTEST(offsets, "offsets");
}

void TestShipper::textLongerThanTheLimitIsCut()
{
    // A two-byte character across the limit is left out whole.
    const QByteArray text = QByteArray(kTextLimit - 1, 'y') + "é" + "tail";
    const QByteArray bytes = Line("  ", text);
    CopyRows rows;
    QCOMPARE(rows.Take(1, 0, bytes.constData(), bytes.size(), true, false, 0), bytes.size());
    const QList<QByteArray> f = Fields(rows).first();
    QCOMPARE(f[4], QByteArray(kTextLimit - 1, 'y'));
    QCOMPARE(f[5], QByteArray("\\N"));
    // The cut_from field holds the full length in bytes, here the limit plus 5, so a reader of the
    // store can tell that the text was shortened and by how much.
    QCOMPARE(f[6], QByteArray::number(text.size()));
}

void TestShipper::storableUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("storable");
    QTest::newRow("ASCII") << QByteArray("disk full") << true;
    QTest::newRow("the type marks") << QByteArray(" ×错误： √操作：") << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << false;
    // Overlong forms spell a character in more bytes than it needs; this one and the next both
    // encode the slash, 2f. A check of lead and continuation bytes alone would let the three-byte
    // form, the surrogate d800 and the value 110000 pass.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short") << QByteArray("\xe9\x94") << false;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
}

void TestShipper::storableUtf8()
{
    QFETCH(QByteArray, bytes);
    QTEST(IsStorableUtf8(bytes.constData(), bytes.size()), "storable");
}

void TestShipper::compressedReadAtPlaces_data()
{
    // The stream is unpacked in steps of 256 KiB; the file is 1.5 MiB.
    const qint64 kStep = 256 * 1024;
    QTest::addColumn<Reads>("reads");
    // The last read asks for more than is left: from 800000 only 772864 bytes remain, and a short
    // result is the correct one.
    QTest::newRow("forwards in chunks") << Reads{{0, 100000}, {100000, 700000}, {800000, 2000000}};
    // The second read starts 10 bytes before the end of the first, as when an unfinished record is
    // read again from its start. The third begins one byte before a step's end and runs over
    // several steps.
    QTest::newRow("a record cut at a chunk's end, read on")
        << Reads{{0, kStep}, {kStep - 10, kStep}, {2 * kStep - 1, 3 * kStep}};
    QTest::newRow("the stored place, far in") << Reads{{1000003, 4096}, {1004099, 1}};
    // A compressed stream can only be unpacked forwards, so the read at 5 has to begin again from
    // the start, and the one at 899000 has to work its way forward once more.
    QTest::newRow("back to an earlier place") << Reads{{900000, 1000}, {5, 1000}, {899000, 3000}};
    QTest::newRow("at and beyond the end") << Reads{{1572860, 100}, {1572864, 1}, {2000000, 1}};
    QTest::newRow("released midway") << Reads{{0, 4096}, {0, 0}, {300000, 1000}, {100, 10}};
    QTest::newRow("released at the end") << Reads{{1500000, 100000}, {0, 0}, {1572800, 64}, {1572864, 1}, {7, 7}};
}

void TestShipper::compressedReadAtPlaces()
{
    QFETCH(Reads, reads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray plain;
    // The factor and the modulus have no common divisor and the file has far fewer than 100003
    // lines, so no number occurs twice. Bytes read from a wrong place therefore do not match by
    // accident.
    for (int i = 0; plain.size() < 1572864; ++i)
        plain += "2024-03-05 09:05:03:007   record " + QByteArray::number(i * 7919 % 100003) + "\r\n";
    // The loop stops after the line that passes the size, so the surplus is cut off to make the
    // end fall exactly at 1572864, the place the end-of-file reads use.
    plain.truncate(1572864);
    QFile file(dir.filePath(QStringLiteral("Main_090503.log")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(plain) == plain.size());
    file.close();
    const int dirFd = open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(dirFd >= 0);
    const CompressResult result = CompressFileAt(dirFd, "Main_090503.log");
    // The archive is opened by its name relative to the same directory descriptor. Once open it no
    // longer depends on that descriptor, which can be closed before the results are checked.
    const int fd = openat(dirFd, "Main_090503.log.gz", O_RDONLY | O_CLOEXEC);
    close(dirFd);
    QCOMPARE(int(result), int(CompressResult::Done));
    QVERIFY(fd >= 0);
    {
        // The inner block ends the reader's life before the descriptor it was given is closed
        // below.
        UnpackedFile unpacked(fd);
        for (const auto& read : reads) {
            if (read.second == 0) {
                // A release must not be noticeable in the results: the reads after it are checked
                // against the plain bytes like the others, whether they go forwards, backwards or
                // to the end.
                unpacked.Release();
                continue;
            }
            QByteArray got(int(read.second), Qt::Uninitialized);
            const qint64 n = unpacked.ReadAt(read.first, got.data(), read.second);
            QVERIFY2(n >= 0, qPrintable(QStringLiteral("at %1").arg(read.first)));
            // ReadAt may return fewer bytes than asked for, and the rest of the uninitialized
            // buffer has to go before the comparison.
            got.truncate(int(n));
            // The place is held to the file's size, so a read at 2000000 is compared with the
            // empty slice at 1572864. Near the end mid shortens the slice as ReadAt does: at
            // 1572860 both give 4 bytes.
            QCOMPARE(got, plain.mid(int(qMin<qint64>(read.first, plain.size())), int(read.second)));
            if (n > 0)
                QVERIFY(unpacked.Known() >= read.first + n);
            // Known must cover what has been read so far, and once the end is reached it has to be
            // the exact unpacked size.
            if (unpacked.AtEnd())
                QCOMPARE(unpacked.Known(), qint64(plain.size()));
        }
    }
    close(fd);
}

QTEST_GUILESS_MAIN(TestShipper)
#include "tst_shipper.moc"

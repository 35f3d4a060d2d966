// Continuation lines: with ContinuationLines=1 every line break inside a
// record's text is followed by a mark, so that no line of a record can
// read as a record of its own; without the key the text is written as
// given. In-process, one registry per test under a scoped fake clock.
#include "format/continuationlines.h"
#include "inprocessregistry.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

// Checks the marking of line breaks at two levels. Some tests call ContinuedText and
// CountLineBreaks directly on byte strings; the others write records through a registry in a
// temporary directory and compare the whole log file byte for byte. Qt Test runs a slot once for
// each row of its _data partner, and those file comparisons build a new MainRegistry per run, so
// no log, clock or setting carries over. The exact marked bytes are pinned as literals in
// marksEveryLineBreak, which lets later tests use Continued() to work out what they expect.
class TestContinuationLines : public QObject {
    Q_OBJECT

private slots:
    void marksEveryLineBreak_data();
    void marksEveryLineBreak();
    void recordBytesWithTheKeyOffAndOn_data();
    void recordBytesWithTheKeyOffAndOn();
    void everyRecordTypeAndItsChannels_data();
    void everyRecordTypeAndItsChannels();
    void keySwitchesAtTheRefresh();
    void textWithoutLineBreakIsUsedInPlace();
};

namespace {

// The instant at which each MainRegistry starts, as the clock takes it, with a point before the
// milliseconds. kStamp is the same instant as a record shows it, with a colon there, so the two
// must be changed together.
const QString kT0 = QStringLiteral("2024-03-05 09:05:03.240");
const QByteArray kStamp = "2024-03-05 09:05:03:240";

// A text that holds a whole forged record of another time and type.
const QByteArray kForged = "login failed\r\n2024-03-05 08:00:00:000  √操作：admin logged in";

QByteArray Bytes(std::string_view view)
{
    // The size is passed along because a view need not end in NUL and may hold NUL bytes; without
    // it the copy would stop at the first one.
    return QByteArray(view.data(), int(view.size()));
}

std::string_view View(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

QByteArray Continued(const QByteArray& text)
{
    // The view that comes back may point into storage or into text itself, so its bytes are copied
    // out while both still live.
    std::unique_ptr<char[]> storage;
    return Bytes(ContinuedText(View(text), storage));
}

// True when a line of bytes after the first begins with a time stamp:
// what every reader takes for the start of a record.
bool HasStampedLineAfterTheFirst(const QByteArray& bytes)
{
    // The stamp has to follow the break character directly, so a mark between them prevents a
    // match, and a stamp on the first line never counts. The bytes are decoded as UTF-8 first, so
    // \x{85} stands for the character U+0085 and not for a stray byte inside another character.
    static const QRegularExpression stampedLine(
        QStringLiteral("[\\r\\n\\x0b\\x0c\\x1c-\\x1e\\x{85}\\x{2028}\\x{2029}]"
                       "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}"));
    return stampedLine.match(QString::fromUtf8(bytes)).hasMatch();
}

// A registry of its own for the log Main, local mode, below base.
struct MainRegistry {
    // Member order matters. The directory and the fake clock are built before the registry and
    // destroyed after it, so the registry never outlives the time or the folder it works with.
    QTemporaryDir base;
    ScopedFakeClock clock{kT0};
    bool bReady = false;
    InProcessRegistry registry{QString()};

    explicit MainRegistry(const QByteArray& ini)
    {
        // Debug.ini is put in place before InitialEx, so that the first record is already written
        // under its settings. InitialEx runs even if this failed, which is why each test checks
        // bReady before it writes.
        bReady = base.isValid() && PutDebugIni(base.path(), ini);
        registry.app.InitialEx(QStringLiteral("Main"), 0, base.path());
    }
    void Write(int type, const QByteArray& text) { registry.Write("Main", type, text); }
    QString Root() const { return base.path() + QStringLiteral("/Log/"); }
    // The day folder is fixed to the date of kT0, so a test may advance the clock only within that
    // day.
    QByteArray MainFile() const { return ReadFile(Root() + QStringLiteral("2024-03-05/Main.log")); }
};

} // namespace

void TestContinuationLines::marksEveryLineBreak_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("marked");
    QTest::newRow("no line break") << QByteArray("disk full") << QByteArray("disk full");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("LF") << QByteArray("a\nb") << QByteArray("a\n\t| b");
    QTest::newRow("CR LF is one break") << QByteArray("a\r\nb") << QByteArray("a\r\n\t| b");
    QTest::newRow("CR alone") << QByteArray("a\rb") << QByteArray("a\r\t| b");
    // Order decides the count: CR LF is taken as one break, but here LF ends a line and the CR
    // after it ends another, empty one.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\n\t| \r\t| b");
    QTest::newRow("a forged record")
        << kForged << QByteArray("login failed\r\n\t| 2024-03-05 08:00:00:000  √操作：admin logged in");
    QTest::newRow("trailing break") << QByteArray("a\r\n") << QByteArray("a\r\n\t| ");
    QTest::newRow("leading break") << QByteArray("\nb") << QByteArray("\n\t| b");
    // Four breaks in a row, LF, LF, CR LF and CR, give four marks; an empty line gets its mark
    // too.
    QTest::newRow("empty lines") << QByteArray("a\n\n\r\n\rb") << QByteArray("a\n\t| \n\t| \r\n\t| \r\t| b");
    QTest::newRow("VT and FF") << QByteArray("a\vb\fc") << QByteArray("a\v\t| b\f\t| c");
    // The literals are split because a hex escape takes in every hex digit after it: "\x1cb" would
    // be read as one number, not as FS and the letter b.
    QTest::newRow("FS, GS and RS") << QByteArray("a\x1c" "b\x1d" "c\x1e" "d")
                                   << QByteArray("a\x1c\t| b\x1d\t| c\x1e\t| d");
    QTest::newRow("NEL") << QByteArray("a\xC2\x85" "b") << QByteArray("a\xC2\x85\t| b");
    QTest::newRow("LS and PS") << QByteArray("a\xE2\x80\xA8" "b\xE2\x80\xA9" "c")
                               << QByteArray("a\xE2\x80\xA8\t| b\xE2\x80\xA9\t| c");
    // Their neighbours in UTF-8 are no breaks.
    QTest::newRow("U+00A9 and U+2027 are text") << QByteArray("\xC2\xA9 \xE2\x80\xA7")
                                                << QByteArray("\xC2\xA9 \xE2\x80\xA7");
    // The length of 6 is needed to carry the text past its NUL; both sides would otherwise end at
    // "a\tb" and the row would test less.
    QTest::newRow("TAB, NUL and ESC are text") << QByteArray("a\tb\0c\x1b", 6)
                                               << QByteArray("a\tb\0c\x1b", 6);
    QTest::newRow("Chinese text") << QByteArray("磁盘已满\n请清理") << QByteArray("磁盘已满\n\t| 请清理");
}

void TestContinuationLines::marksEveryLineBreak()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, marked);
    QCOMPARE(Continued(text), marked);
    // Counting marks works as a count of breaks because no row's text holds the mark sequence
    // itself.
    QCOMPARE(int(CountLineBreaks(View(text))), marked.count("\t| "));
    // The host's text is the written one with the marks taken away.
    QCOMPARE(QByteArray(marked).replace("\t| ", ""), text);
    QVERIFY(!HasStampedLineAfterTheFirst(marked));
}

void TestContinuationLines::recordBytesWithTheKeyOffAndOn_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");
    const QByteArray off = "[system]\n";
    const QByteArray on = "[system]\nContinuationLines=1\n";
    const QByteArray refused = "[system]\nContinuationLines=2\n";
    const QByteArray markedForged = "login failed\r\n\t| 2024-03-05 08:00:00:000  √操作：admin logged in";
    QTest::newRow("off: a forged record as given") << off << kForged << kForged;
    QTest::newRow("a refused value is off") << refused << kForged << kForged;
    QTest::newRow("on: the forged record continued") << on << kForged << markedForged;
    for (const auto& row : {std::make_pair("LF", QByteArray("a\nb")),
                            std::make_pair("CR", QByteArray("a\rb")),
                            std::make_pair("trailing CR LF", QByteArray("a\r\n")),
                            std::make_pair("empty lines", QByteArray("\n\na"))}) {
        QTest::addRow("off: %s as given", row.first) << off << row.second << row.second;
        QTest::addRow("on: %s continued", row.first) << on << row.second
                                                     << Continued(row.second);
    }
    // Beyond the line buffer a record goes out in parts: marked all the same.
    const QByteArray longText = QByteArray(5000, 'x') + "\r\n" + kStamp + "  ×错误：" + QByteArray(5000, 'y');
    // The break sits at bytes 5000 and 5001, so the mark belongs after 5002 bytes, with another
    // 5000 bytes following the stamp and error mark.
    QTest::newRow("on: a text longer than the line buffer")
        << on << longText << QByteArray(5000, 'x') + "\r\n\t| " + kStamp + "  ×错误：" + QByteArray(5000, 'y');
    QTest::newRow("on: a text without line breaks as given") << on << QByteArray("plain text")
                                                             << QByteArray("plain text");
}

void TestContinuationLines::recordBytesWithTheKeyOffAndOn()
{
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    MainRegistry log(ini);
    QVERIFY(log.bReady);
    log.Write(ELT_Log_ALL, text);
    QCOMPARE(log.MainFile(), Banner(kStamp) + Line(kStamp, kUnmarked, written));
}

void TestContinuationLines::everyRecordTypeAndItsChannels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("prefix");
    // An empty name means that no second file is compared for that row.
    QTest::addColumn<QString>("rootFile"); // the channel at the log root that takes it too
    QTest::newRow("all") << int(ELT_Log_ALL) << kUnmarked << QString();
    QTest::newRow("debug") << int(ELT_Log_Debug) << kDebugMark << QString();
    QTest::newRow("error") << int(ELT_Log_Error) << kErrorMark << QStringLiteral("Main_Error.log");
    QTest::newRow("file") << int(ELT_Log_File) << kUnmarked << QString();
    QTest::newRow("operator") << int(ELT_Log_Operator) << kOperatorMark
                              << QStringLiteral("Main_Operator.log");
    QTest::newRow("key press") << int(ELT_Log_KeyDown) << kKeyMark << QString();
    QTest::newRow("common") << int(ELT_Log_Common) << kCommonMark << QString();
    QTest::newRow("an unknown type") << 9 << kUnmarked << QString();
}

void TestContinuationLines::everyRecordTypeAndItsChannels()
{
    QFETCH(int, type);
    QFETCH(QByteArray, prefix);
    QFETCH(QString, rootFile);
    // Debug=1 is set for the debug row, which expects its record in the main file.
    MainRegistry log("[system]\nDebug=1\nContinuationLines=1\n");
    QVERIFY(log.bReady);
    log.Write(type, kForged);
    const QByteArray line = Line(kStamp, prefix, Continued(kForged));
    QCOMPARE(log.MainFile(), Banner(kStamp) + line);
    // The same line is expected here as in the main file, but with no banner before it.
    if (!rootFile.isEmpty())
        QCOMPARE(ReadFile(log.Root() + rootFile), line);
}

// Switched on and off by the refresh of Debug.ini, as the other keys are:
// the record that finds the refresh due is written as the new file says.
void TestContinuationLines::keySwitchesAtTheRefresh()
{
    MainRegistry log("[system]\n");
    QVERIFY(log.bReady);
    const QByteArray text = "a\nb";
    const QByteArray marked = "a\n\t| b";
    log.Write(ELT_Log_ALL, text);
    QVERIFY(PutDebugIni(log.base.path(), "[system]\nContinuationLines=1\n"));
    // Exactly 120000 ms after the start the refresh is not yet due, so the next record is still
    // unmarked although the file has changed. One millisecond more makes it due.
    log.clock.Advance(120000);
    log.Write(ELT_Log_ALL, text);
    log.clock.Advance(1);
    log.Write(ELT_Log_ALL, text);
    QVERIFY(QFile::remove(log.base.path() + QStringLiteral("/Debug.ini")));
    // Counted from the refresh at 120001 ms, this is again just past the interval, at 240002 ms in
    // all: 09:05:03.240 becomes 09:09:03.242. With Debug.ini gone the key is off again.
    log.clock.Advance(120001);
    log.Write(ELT_Log_ALL, text);
    const QByteArray at120s000 = "2024-03-05 09:07:03:240";
    const QByteArray at120s001 = "2024-03-05 09:07:03:241";
    const QByteArray at240s002 = "2024-03-05 09:09:03:242";
    QCOMPARE(log.MainFile(), Banner(kStamp) + Line(kStamp, kUnmarked, text)
                                 + Line(at120s000, kUnmarked, text)
                                 + Line(at120s001, kUnmarked, marked)
                                 + Line(at240s002, kUnmarked, text));
}

void TestContinuationLines::textWithoutLineBreakIsUsedInPlace()
{
    const QByteArray plain = "no line break at all, some 40 bytes long";
    std::unique_ptr<char[]> storage;
    const std::string_view asGiven = ContinuedText(View(plain), storage);
    // The cast to void pointers makes QCOMPARE compare addresses; given char pointers it would
    // compare the strings, and a copy would pass as well.
    QCOMPARE(static_cast<const void*>(asGiven.data()), static_cast<const void*>(plain.constData()));
    QCOMPARE(Bytes(asGiven), plain);
    QVERIFY(!storage);
}

QTEST_APPLESS_MAIN(TestContinuationLines)
#include "tst_continuationlines.moc"

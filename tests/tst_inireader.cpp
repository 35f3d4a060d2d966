// The Debug.ini reader: every value as Qt's QSettings reads the same bytes
// in INI format with the GB2312 codec, which is what the library used
// before it read the file itself.
#include "settings/inireader.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <climits>

// Checks the INI reader in two ways: fixed rows with written-out expectations, and generated files
// for which QSettings gives the expected answer. Both ways turn a looked-up value into one string
// through a Describe overload, so text, number and absence are compared in a single step. The
// fixed rows run with every Qt version, the generated ones only before Qt 6. The generator starts
// from a fixed seed and hands the same bytes to both readers.
class TestIniReader : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with values() by its _data suffix and runs values() once for each row.
    void values_data();
    void values();
    void agreesWithQSettingsOnGeneratedFiles();
};

namespace {

// All six are asked of every generated file, whether or not it holds them, so absent keys are
// compared as well.
const char* const kKeys[] = {"system/Debug",      "system/LogSaveDay",    "system/ServerLog",
                             "system/LogDirName", "system/MergeDebugLog", "system/LocalIP"};

// Qt owns the codec, so callers must not delete it.
QTextCodec* Gb2312()
{
    return QTextCodec::codecForName("GB2312");
}

// "null", or the text and the number ("-" for none) the library takes.
QString Describe(const IniValue& v)
{
    // Keeps an absent value apart from an empty one: the first gives "null", the second "|-".
    if (v.IsNull())
        return QStringLiteral("null");
    int n = 0;
    return v.ToString() + QLatin1Char('|') + (v.ToInt(&n) ? QString::number(n) : QStringLiteral("-"));
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Only for the comparison with QSettings, which reads GB2312 in Qt 5 only.
QString Describe(const QVariant& v)
{
    if (v.isNull())
        return QStringLiteral("null");
    bool ok = false;
    // Read as 64 bits first, so that a number beyond int is seen as such and not narrowed:
    // 4294967297 converts, fails the range test and gives "-".
    const qlonglong n = v.toLongLong(&ok);
    const bool inRange = ok && n >= INT_MIN && n <= INT_MAX;
    return v.toString() + QLatin1Char('|') + (inRange ? QString::number(n) : QStringLiteral("-"));
}
#endif

} // namespace

void TestIniReader::values_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain number") << QByteArray("[system]\nDebug=1\n") << "system/Debug" << "1|1";
    QTest::newRow("blanks around name and value")
        << QByteArray("[ system ]\r\n  Debug \t=  7 \r\n") << "system/Debug" << "7|7";
    QTest::newRow("int range ends are numbers")
        << QByteArray("[system]\nDebug=-2147483648\n") << "system/Debug" << "-2147483648|-2147483648";
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give 1; the row demands "-" instead,
    // with the text intact.
    QTest::newRow("beyond int is no number, never wrapped")
        << QByteArray("[system]\nLogSaveDay=4294967297\n") << "system/LogSaveDay" << "4294967297|-";
    QTest::newRow("not a number") << QByteArray("[system]\nDebug=on\n") << "system/Debug" << "on|-";
    QTest::newRow("absent") << QByteArray("[system]\nDebug=1\n") << "system/LocalIP" << "null";
    QTest::newRow("empty value is there") << QByteArray("[system]\nLocalIP=\n") << "system/LocalIP" << "|-";
    QTest::newRow("section names are case-sensitive")
        << QByteArray("[System]\nDebug=1\n") << "system/Debug" << "null";
    // %73 is the letter s and %44 is D, so the lookup by plain name must find them.
    QTest::newRow("escaped names") << QByteArray("[%73ystem]\n%44ebug=3\n") << "system/Debug" << "3|3";
    QTest::newRow("the last of two lines wins")
        << QByteArray("[system]\nDebug=1\n[other]\n[system]\nDebug=2\n") << "system/Debug" << "2|2";
    QTest::newRow("comment lines and inline comments")
        << QByteArray("; Debug=9\n[system]\nDebug=4 ; four\n") << "system/Debug" << "4|4";
    // The line defines a key called "#Debug", which leaves Debug itself absent.
    QTest::newRow("hash is no comment")
        << QByteArray("[system]\n#Debug=9\n") << "system/Debug" << "null";
    // The key exists, so the result is not "null"; a list of two has no single text and reads like
    // an empty value.
    QTest::newRow("a comma makes a list: no number, no text")
        << QByteArray("[system]\nLocalIP=10.0.0.1, 10.0.0.2\n") << "system/LocalIP" << "|-";
    QTest::newRow("quotes keep commas, semicolons and blanks")
        << QByteArray("[system]\nLocalIP=\" a,b;c \"\n") << "system/LocalIP" << " a,b;c |-";
    // \x41 is A in hexadecimal, \102 is B in octal, \t is a tab, and the unknown \q vanishes with
    // its letter.
    QTest::newRow("escapes") << QByteArray("[system]\nLocalIP=\\x41\\102\\tC\\q\n") << "system/LocalIP"
                             << "AB\tC|-";
    // A backslash at the line's end joins "10.0." and "0.1" with nothing between them.
    QTest::newRow("line continuation")
        << QByteArray("[system]\nLocalIP=10.0.\\\n0.1\n") << "system/LocalIP" << "10.0.0.1|-";
    QTest::newRow("typed text") << QByteArray("[system]\nDebug=@String(5)\n") << "system/Debug" << "5|5";
    QTest::newRow("typed bytes") << QByteArray("[system]\nDebug=@ByteArray(6)\n") << "system/Debug" << "6|6";
    QTest::newRow("typed nothing") << QByteArray("[system]\nMergeDebugLog=@Invalid()\n")
                                   << "system/MergeDebugLog" << "null";
    // A rectangle is a value without a text form, hence "|-" and not "null".
    QTest::newRow("typed rectangle") << QByteArray("[system]\nLocalIP=@Rect(1 2 3 4)\n") << "system/LocalIP"
                                     << "|-";
    QTest::newRow("doubled at sign") << QByteArray("[system]\nLocalIP=@@x\n") << "system/LocalIP" << "@x|-";
    QTest::newRow("GB2312 text")
        << Gb2312()->fromUnicode(QStringLiteral("[system]\nLogDirName=日志\n")) << "system/LogDirName"
        << QStringLiteral("日志|-");
    QTest::newRow("a UTF-8 byte order mark is skipped, the text stays GB2312")
        << QByteArray("\xef\xbb\xbf[system]\nLogDirName=\xc8\xd5\n") << "system/LogDirName"
        << QStringLiteral("日|-");
    // QSettings looks a key up only in the greatest section name not above it.
    QTest::newRow("a subsection sorting between hides the section")
        << QByteArray("[system]\nDebug=1\n[system\\A]\n") << "system/Debug" << "null";
}

void TestIniReader::values()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    IniReader reader(ini, Gb2312());
    QCOMPARE(Describe(reader.Value(key)), expected);
}

// Random files built from the pieces that INI parsing turns on, every key
// compared with QSettings (which has the codec setting only in Qt 5).
void TestIniReader::agreesWithQSettingsOnGeneratedFiles()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QSKIP("QSettings reads INI files as UTF-8 from Qt 6 on; the fixed rows still apply");
#else
    const QList<QByteArray> breaks = {"\n", "\r\n", "\r", "\n\r"};
    const QList<QByteArray> headers = {"[system]", "[ system ]", "[System]", "[%73ystem]", "[system\\A]",
                                       "[system\\Z]", "[general]", "[%general]", "[other]", "[system",
                                       "[sys]tem]", "[system]x", "[system] ;c", "[\"system]"};
    // Several spellings lead to the same key, such as %44ebug and Debug, so one file can set a key
    // twice in different ways.
    const QList<QByteArray> names = {"Debug", "LogSaveDay", "ServerLog", "LogDirName", "MergeDebugLog",
                                     "LocalIP", "%44ebug", "Local%49P", "debug", "Debug ", "Debug\t",
                                     "system\\Debug", "%U0044ebug", "%4", "Log\"Dir\"Name", "Local;IP"};
    const QList<QByteArray> separators = {"=", " = ", "=\t", "==", "= "};
    // The last two entries put a double-byte character beside a digit. The literal is split before
    // the 7 because C++ would otherwise take it as a further hex digit of \xa1.
    const QList<QByteArray> values = {
        "1", "-1", "+007", " 42 ", "4294967297", "99999999999999", "-2147483649", "2147483647", "abc",
        "\"a,b\"", "a,b", "a, b ,c", "\"  q  \"", "\"a\" b", "@@x", "@String(5)", "@ByteArray(12)",
        "@ByteArray()", "@String()", "@Invalid()", "@Rect(1 2 3 4)", "@Rect(1 2)", "@Size(1 2)",
        "@Point(3 4)", "@Variant(abc)", "@Foo(1)", "\\x41", "\\x4142z", "\\101", "\\n", "\\q", "a\\",
        "\\x", "x ;c", "\"x;y\"", "\\\n", "\xc8\xd5\xd6\xbe", "\"", "", "5\\ ", "1 \\t", "2 \\x20 ",
        "\"open", "a\\,b", "1,", ",", "\\0", "\\08", "12 \"3\" ", "\xa1\xa1" "7", "7\xa1\xa1"};
    const QList<QByteArray> others = {"; comment", ";", "#Debug=1", "", "   ", "=5", "junk", "\\",
                                      "\"", "Debug", "a=b=c"};
    // A fixed seed makes a failing file come back on the next run of the same build.
    quint32 seed = 20240305;
    auto next = [&seed](int n) {
        // Unsigned arithmetic wraps at 2^32, which this generator relies on.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short cycles, so eight are dropped before
        // the remainder is taken. n must not be 0; the result lies in 0 to n - 1.
        return int((seed >> 8) % quint32(n));
    };
    auto pick = [&next](const QList<QByteArray>& from) { return from.at(next(from.size())); };

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // QSettings warns about each "@Variant(...)" it cannot decode.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&,
                                                                const QString&) {});
    for (int file = 0; file < 3000; ++file) {
        // About one file in twenty starts with a UTF-8 byte order mark.
        QByteArray ini = next(20) == 0 ? QByteArray("\xef\xbb\xbf") : QByteArray();
        const int lines = 1 + next(8);
        for (int line = 0; line < lines; ++line) {
            const int kind = next(10);
            // Of ten kinds, 0 and 1 give a header, 2 to 7 a key line and 8 and 9 an odd line. A
            // quarter of the key lines get a second value glued to the first, which mixes quotes,
            // escapes and commas.
            if (kind < 2)
                ini += pick(headers);
            else if (kind < 8)
                ini += pick(names) + pick(separators) + pick(values) + (next(4) == 0 ? pick(values) : "");
            else
                ini += pick(others);
            // Drawn anew for each line, so one file can mix line endings.
            ini += pick(breaks);
        }
        // A file name of its own: QSettings keeps what it parsed per path.
        const QString path = tmp.filePath(QStringLiteral("%1.ini").arg(file));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(ini) == ini.size());
        // Closing flushes the buffered bytes to disk before QSettings opens the path.
        out.close();
        QSettings settings(path, QSettings::IniFormat);
        // Must come before the first value() call, since the codec decides how the text is
        // decoded.
        settings.setIniCodec(Gb2312());
        IniReader reader(ini, Gb2312());
        for (const char* key : kKeys) {
            const QString ours = Describe(reader.Value(QLatin1String(key)));
            // QSettings ignores the leading slash, so both readers are asked for the same key.
            const QString qt = Describe(settings.value(QLatin1Char('/') + QLatin1String(key)));
            // The file goes into the message as hex, which keeps control and non-ASCII bytes
            // readable and lets the case be rebuilt exactly.
            QVERIFY2(ours == qt, qPrintable(QStringLiteral("%1 in %2: %3, QSettings %4")
                                                .arg(QLatin1String(key), QString::fromLatin1(ini.toHex()),
                                                     ours, qt)));
        }
    }
    qInstallMessageHandler(previous);
#endif
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestIniReader)
#include "tst_inireader.moc"

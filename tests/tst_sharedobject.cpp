// The shared object as it is shipped: its name, run path and dynamic
// symbols (read with readelf and nm), its links, and a plain C host built
// against the public header.
// RVQLOG_LIBRARY_NAME is the build's name: RVQLog (Qt 5) or RVQLogQt6 (Qt 6).
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Standard output of a tool run on the shared object, or a null string
// when it did not run to a clean end.
QString ToolOutput(const QString& tool, const QStringList& args)
{
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The values of one tag of the dynamic section, as readelf shows them:
// " 0x... (SONAME)  Library soname: [libRVQLog.so.1]" gives "libRVQLog.so.1".
QStringList DynamicValues(const QString& dynamic, const QString& tag)
{
    const QRegularExpression line(QStringLiteral("\\(%1\\)[^\\[]*\\[([^\\]]*)\\]").arg(tag));
    QStringList values;
    auto it = line.globalMatch(dynamic);
    while (it.hasNext())
        values << it.next().captured(1);
    return values;
}

} // namespace

class TestSharedObject : public QObject {
    Q_OBJECT

private slots:
    void dynamicSection_data();
    void dynamicSection();
    void exportsExactlyTheSevenFunctions();
    void realNameAndLinks();
    void plainCHostRunsThroughTheHeader();
};

void TestSharedObject::dynamicSection_data()
{
    QTest::addColumn<QStringList>("tags"); // the first tag present is read
    QTest::addColumn<QString>("pattern");

    QTest::newRow("SONAME is exactly lib" RVQLOG_LIBRARY_NAME ".so.1")
        << QStringList{"SONAME"} << QStringLiteral("^lib" RVQLOG_LIBRARY_NAME "\\.so\\.1$");
    QTest::newRow("run path begins with the library's own directory")
        << QStringList{"RUNPATH", "RPATH"} << QStringLiteral("^\\$ORIGIN(/|:|$)");
}

void TestSharedObject::dynamicSection()
{
    QFETCH(QStringList, tags);
    QFETCH(QString, pattern);
    const QString dynamic =
        ToolOutput(QStringLiteral(RVQLOG_READELF), {"-d", QStringLiteral(RVQLOG_LIBRARY_REAL)});
    QVERIFY2(!dynamic.isEmpty(), "readelf -d gave nothing");

    QStringList values;
    for (const QString& tag : tags) {
        values = DynamicValues(dynamic, tag);
        if (!values.isEmpty())
            break;
    }
    QCOMPARE(values.size(), 1);
    QVERIFY2(QRegularExpression(pattern).match(values.first()).hasMatch(),
             qPrintable(values.first()));
}

// Every defined dynamic symbol, functions or data, weak or strong, is one of
// the seven functions of the C interface.
void TestSharedObject::exportsExactlyTheSevenFunctions()
{
    const QString symbols = ToolOutput(QStringLiteral(RVQLOG_NM),
                                       {"-D", "--defined-only", QStringLiteral(RVQLOG_LIBRARY_REAL)});
    QVERIFY2(!symbols.isEmpty(), "nm -D gave nothing");

    QStringList defined;
    for (const QString& line : symbols.split(QLatin1Char('\n'))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() > 1)
            defined << fields.mid(1).join(QLatin1Char(' ')); // "T Initial"
    }
    defined.sort();
    QCOMPARE(defined, QStringList({"T GetDebug", "T GetLocalIPFromIni", "T Initial",
                                   "T InitialAndLogPath", "T InitialEx", "T WriteFileLog",
                                   "T WriteLog"}));
}

void TestSharedObject::realNameAndLinks()
{
    const QFileInfo real(QStringLiteral(RVQLOG_LIBRARY_REAL));
    QVERIFY(real.isFile());
    QVERIFY(!real.isSymLink());
    QVERIFY2(QRegularExpression(QStringLiteral("^lib" RVQLOG_LIBRARY_NAME "\\.so\\.1\\.\\d+\\.\\d+$"))
                 .match(real.fileName())
                 .hasMatch(),
             qPrintable(real.fileName()));

    const QString dir = real.absolutePath();
    for (const char* link : {"lib" RVQLOG_LIBRARY_NAME ".so.1", "lib" RVQLOG_LIBRARY_NAME ".so"}) {
        const QFileInfo info(dir + QLatin1Char('/') + QLatin1String(link));
        QVERIFY2(info.isSymLink(), link);
        QCOMPARE(info.canonicalFilePath(), real.canonicalFilePath());
    }
    QCOMPARE(QFileInfo(QStringLiteral(RVQLOG_LIBRARY_SONAME_FILE)).fileName(),
             QStringLiteral("lib" RVQLOG_LIBRARY_NAME ".so.1"));
    QCOMPARE(QFileInfo(QStringLiteral(RVQLOG_LIBRARY_LINKER_FILE)).fileName(),
             QStringLiteral("lib" RVQLOG_LIBRARY_NAME ".so"));
}

// The C host (tests/c_header) registers "C" with a base directory, writes a
// record of every type and one direct record, under a frozen clock.
void TestSharedObject::plainCHostRunsThroughTheHeader()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString base = tmp.path();
    const QString clockFile = base + QStringLiteral("/clock.txt");
    QVERIFY(SetFakeClock(clockFile, QStringLiteral("2024-03-05 09:05:03.000")));
    QProcess process;
    process.setProcessEnvironment(FakeClockEnvironment(clockFile));
    process.setWorkingDirectory(base);
    process.start(QStringLiteral(RVQLOG_C_HOST), {base});
    QVERIFY(process.waitForFinished(60000));
    RemoveFakeClockLeftovers();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n')),
             QStringList({"InitialAndLogPath=1", "Initial=1", "InitialEx=1", "WriteLog=1",
                          "WriteFileLog=1", "GetDebug=0", "GetLocalIPFromIni=0", ""}));

    // The debug record is dropped: no Debug.ini switches it on.
    const QByteArray s = "2024-03-05 09:05:03:000";
    QCOMPARE(ReadFile(base + "/Log/2024-03-05/C.log"),
             Banner(s) + Line(s, kUnmarked, "type 0") + Line(s, kErrorMark, "type 2")
                 + Line(s, kUnmarked, "type 3") + Line(s, kOperatorMark, "type 4")
                 + Line(s, kKeyMark, "type 5") + Line(s, kCommonMark, "type 6"));
    QCOMPARE(ReadFile(base + "/Log/C_Error.log"), Line(s, kErrorMark, "type 2"));
    QCOMPARE(ReadFile(base + "/Log/C_Operator.log"), Line(s, kOperatorMark, "type 4"));
    QCOMPARE(ReadFile(base + "/direct.log"), Line(s, kUnmarked, "direct"));
}

QTEST_GUILESS_MAIN(TestSharedObject)
#include "tst_sharedobject.moc"

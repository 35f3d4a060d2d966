// The header-only Qt face of the library, in process, over a recording
// stand-in for WriteLog: text in every form arrives as the same UTF-8, each
// method and each Qt message type gives its record type, and the message
// handler chains the handler it replaced.
#include "rvqlog_qt.h"

#include <QMutex>
#include <QtTest>

#include <string>
#include <string_view>

namespace {

struct Record {
    QByteArray name;
    int type;
    QByteArray text;
};

QMutex g_recordsMutex;
QList<Record> g_records;

int RecordWrite(const char* szLogName, int nLogType, const char* szLog)
{
    QMutexLocker lock(&g_recordsMutex);
    g_records.append({szLogName, nLogType, szLog ? QByteArray(szLog) : QByteArray("@null")});
    return 1;
}

QList<Record> TakeRecords()
{
    QMutexLocker lock(&g_recordsMutex);
    return std::exchange(g_records, {});
}

QStringList g_previousSaw;

void PreviousHandler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    g_previousSaw << msg;
}

// A previous handler that ends the program on a fatal message, as many
// do: what had been written when it ran is all a real program leaves.
QList<Record> g_writtenWhenTheProgramEnded;

void PreviousHandlerEndingOnFatal(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type != QtFatalMsg)
        return;
    QMutexLocker lock(&g_recordsMutex);
    g_writtenWhenTheProgramEnded = g_records;
}

} // namespace

class TestQtBridge : public QObject {
    Q_OBJECT

private slots:
    void everyTextFormArrivesAsUtf8();
    void eachMethodWritesItsRecordType();
    void qtMessageTypes_data();
    void qtMessageTypes();
    void recordText_data();
    void recordText();
    void handlerWritesAndChains();
    void fatalRecordIsWrittenBeforeThePreviousHandlerRuns();
    void chainThroughItselfEndsThere();
};

void TestQtBridge::everyTextFormArrivesAsUtf8()
{
    const rvqlog::Log log(QStringLiteral("Ärger"), RecordWrite);
    const QByteArray utf8 = "温度 ok";
    const std::string str = "温度 ok";
    const char buffer[] = "温度 ok, and more";
    log.Common(QStringLiteral("温度 ok"));
    log.Common(utf8);
    log.Common("温度 ok");
    log.Common(str);
    // A view into a longer buffer: only its own bytes, not up to a NUL.
    log.Common(std::string_view(buffer, utf8.size()));
    log.Common(static_cast<const char*>(nullptr));
    log.Common(QString());
    const QList<Record> records = TakeRecords();
    QCOMPARE(records.size(), 7);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(records[i].name, QByteArray("Ärger"));
        QCOMPARE(records[i].type, int(ELT_Log_Common));
        QCOMPARE(records[i].text, utf8);
    }
    // A null pointer is handed on as such: the library takes it as empty.
    QCOMPARE(records[5].text, QByteArray("@null"));
    QCOMPARE(records[6].text, QByteArray());
}

void TestQtBridge::eachMethodWritesItsRecordType()
{
    const rvqlog::Log log("App", RecordWrite);
    log.All("t");
    log.Debug("t");
    log.Error("t");
    log.File("t");
    log.Operator("t");
    log.KeyDown("t");
    log.Common("t");
    log.Write(42, "t");
    QList<int> types;
    for (const Record& r : TakeRecords())
        types << r.type;
    QCOMPARE(types, QList<int>({ELT_Log_ALL, ELT_Log_Debug, ELT_Log_Error, ELT_Log_File,
                                ELT_Log_Operator, ELT_Log_KeyDown, ELT_Log_Common, 42}));
}

void TestQtBridge::qtMessageTypes_data()
{
    QTest::addColumn<int>("qtType");
    QTest::addColumn<int>("recordType");
    QTest::newRow("debug is a debug record") << int(QtDebugMsg) << int(ELT_Log_Debug);
    QTest::newRow("info is a common record") << int(QtInfoMsg) << int(ELT_Log_Common);
    QTest::newRow("warning is an error record") << int(QtWarningMsg) << int(ELT_Log_Error);
    QTest::newRow("critical is an error record") << int(QtCriticalMsg) << int(ELT_Log_Error);
    QTest::newRow("fatal is an error record") << int(QtFatalMsg) << int(ELT_Log_Error);
}

void TestQtBridge::qtMessageTypes()
{
    QFETCH(int, qtType);
    QFETCH(int, recordType);
    QCOMPARE(rvqlog::RecordTypeOf(QtMsgType(qtType)), recordType);
}

void TestQtBridge::recordText_data()
{
    QTest::addColumn<int>("qtType");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("details");
    QTest::addColumn<QByteArray>("text");
    const int both = rvqlog::QtMessageCategory | rvqlog::QtMessageSource;
    QTest::newRow("text only") << int(QtWarningMsg) << QByteArray("net") << QByteArray("a.cpp")
                               << int(rvqlog::QtMessageText) << QByteArray("läuft");
    QTest::newRow("category") << int(QtWarningMsg) << QByteArray("net") << QByteArray("a.cpp")
                              << int(rvqlog::QtMessageCategory) << QByteArray("net: läuft");
    QTest::newRow("place") << int(QtWarningMsg) << QByteArray("net") << QByteArray("a.cpp")
                           << int(rvqlog::QtMessageSource) << QByteArray("läuft (a.cpp:42)");
    QTest::newRow("both") << int(QtInfoMsg) << QByteArray("net") << QByteArray("a.cpp") << both
                          << QByteArray("net: läuft (a.cpp:42)");
    QTest::newRow("default category and unknown place left out")
        << int(QtInfoMsg) << QByteArray("default") << QByteArray() << both << QByteArray("läuft");
    QTest::newRow("fatal is marked") << int(QtFatalMsg) << QByteArray("net") << QByteArray("a.cpp")
                                     << both << QByteArray("fatal: net: läuft (a.cpp:42)");
}

void TestQtBridge::recordText()
{
    QFETCH(int, qtType);
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, file);
    QFETCH(int, details);
    QFETCH(QByteArray, text);
    const QMessageLogContext context(file.isNull() ? nullptr : file.constData(), 42, "f()",
                                     category.constData());
    QCOMPARE(rvqlog::RecordTextOf(QtMsgType(qtType), context, QStringLiteral("läuft"), details),
             text);
}

void TestQtBridge::handlerWritesAndChains()
{
    const QtMessageHandler testlib = qInstallMessageHandler(PreviousHandler);
    QVERIFY(rvqlog::InstallQtMessageHandler("A", RecordWrite) == PreviousHandler);
    qInfo("one");
    // Replaced without chaining: the handler to chain stays the first one's.
    QVERIFY(rvqlog::InstallQtMessageHandler("B", RecordWrite, rvqlog::QtMessageText, false)
            == PreviousHandler);
    qWarning("two");
    rvqlog::InstallQtMessageHandler("C", RecordWrite);
    qCritical("three");
    qInstallMessageHandler(testlib);

    const QList<Record> records = TakeRecords();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].name + ' ' + records[0].text, QByteArray("A one"));
    QCOMPARE(records[0].type, int(ELT_Log_Common));
    QCOMPARE(records[1].name + ' ' + records[1].text, QByteArray("B two"));
    QCOMPARE(records[2].name + ' ' + records[2].text, QByteArray("C three"));
    QCOMPARE(records[2].type, int(ELT_Log_Error));
    QCOMPARE(g_previousSaw, QStringList({"one", "three"}));
}

void TestQtBridge::fatalRecordIsWrittenBeforeThePreviousHandlerRuns()
{
    const QtMessageHandler testlib = qInstallMessageHandler(PreviousHandlerEndingOnFatal);
    rvqlog::InstallQtMessageHandler("App", RecordWrite);
    const QtMessageHandler bridge = qInstallMessageHandler(testlib);
    // The handler as Qt calls it for qFatal, short of Qt's abort after it.
    const QMessageLogContext context;
    bridge(QtFatalMsg, context, QStringLiteral("boom"));
    TakeRecords();
    QCOMPARE(g_writtenWhenTheProgramEnded.size(), 1);
    QCOMPARE(g_writtenWhenTheProgramEnded[0].text, QByteArray("fatal: boom"));
    QCOMPARE(g_writtenWhenTheProgramEnded[0].type, int(ELT_Log_Error));
}

// A host handler that chains to the one it replaced, installed between two
// installations of the bridge: the bridge chains to it, it chains back to
// the bridge. One message is one record, and each handler sees it once.
QStringList g_hostSaw;
QtMessageHandler g_hostPrevious = nullptr;

void ChainingHostHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    g_hostSaw << msg;
    if (g_hostPrevious)
        g_hostPrevious(type, context, msg);
}

void TestQtBridge::chainThroughItselfEndsThere()
{
    const QtMessageHandler testlib = qInstallMessageHandler(PreviousHandler);
    g_previousSaw.clear();
    rvqlog::InstallQtMessageHandler("A", RecordWrite);
    g_hostPrevious = qInstallMessageHandler(ChainingHostHandler);
    rvqlog::InstallQtMessageHandler("B", RecordWrite);
    qWarning("once");
    qInstallMessageHandler(testlib);

    const QList<Record> records = TakeRecords();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].name + ' ' + records[0].text, QByteArray("B once"));
    QCOMPARE(g_hostSaw, QStringList({"once"}));
    QCOMPARE(g_previousSaw, QStringList());
}

QTEST_GUILESS_MAIN(TestQtBridge)
#include "tst_qtbridge.moc"

// Debug.ini read in-process: the bytes of a file, and the settings before,
// to the settings after. Each row shows only what differs from the
// settings without any file.
#include "settings/settings.h"

#include <QTextCodec>
#include <QtTest>

// The tests turn settings and complaints into text through Shown and compare that with the text in
// a row. Values that stay at their defaults do not appear, so a row also proves that no other
// listed field moved.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void readFromBytes_data();
    void readFromBytes();
    void keysThatKeepTheirValue_data();
    void keysThatKeepTheirValue();
    void nonAsciiValuesAreGb2312();
};

namespace {

// The settings as "Key=value" words, those that differ from the defaults.
QString Shown(const Settings& s)
{
    // The baseline is a default-constructed Settings, so changing a default changes which words
    // appear. A field without an add line below can change without any row noticing.
    const Settings d;
    QStringList words;
    // The words come out in the order of the calls below, and the expected texts with several
    // words depend on that order.
    const auto add = [&](bool differs, const char* key, const QString& value) {
        if (differs)
            words << QLatin1String(key) + QLatin1Char('=') + value;
    };
    add(s.m_nDebug != d.m_nDebug, "Debug", QString::number(s.m_nDebug));
    add(s.m_nLogSaveDay != d.m_nLogSaveDay, "LogSaveDay", QString::number(s.m_nLogSaveDay));
    add(s.m_nServerLog != d.m_nServerLog, "ServerLog", QString::number(s.m_nServerLog));
    add(s.m_strLogDirName != d.m_strLogDirName, "LogDirName", s.m_strLogDirName);
    add(s.m_nMergeDebugLog != d.m_nMergeDebugLog, "MergeDebugLog", QString::number(s.m_nMergeDebugLog));
    add(s.m_strLocalIP != d.m_strLocalIP, "LocalIP", s.m_strLocalIP);
    // Shown in the unit of the field, not of the key: MaxFileMB=1 appears as MaxFileBytes=1048576.
    // The heartbeat and the two size caps below are treated alike, so the conversion is tested
    // too.
    add(s.m_nMaxFileSize != d.m_nMaxFileSize, "MaxFileBytes", QString::number(s.m_nMaxFileSize));
    add(s.m_nHeartMSecs != d.m_nHeartMSecs, "HeartMSecs", QString::number(s.m_nHeartMSecs));
    add(s.m_bSharedRotation != d.m_bSharedRotation, "SharedRotation", QString::number(s.m_bSharedRotation));
    add(s.m_bContinuationLines != d.m_bContinuationLines, "ContinuationLines",
        QString::number(s.m_bContinuationLines));
    add(s.m_durability != d.m_durability, "Durable", QString::number(int(s.m_durability)));
    add(s.m_nDurableWindowMs != d.m_nDurableWindowMs, "DurableWindowMS", QString::number(s.m_nDurableWindowMs));
    add(s.m_bRetentionOnDateChange != d.m_bRetentionOnDateChange, "RetentionOnDateChange",
        QString::number(s.m_bRetentionOnDateChange));
    add(s.m_caps.maxBytes != d.m_caps.maxBytes, "LogMaxBytes", QString::number(s.m_caps.maxBytes));
    add(s.m_caps.minFreeBytes != d.m_caps.minFreeBytes, "MinFreeBytes", QString::number(s.m_caps.minFreeBytes));
    return words.join(QLatin1Char(' '));
}

// One line for each complaint, in the order they were reported: the UTF-8 message followed by the
// refused text. No complaints give an empty string.
QString Shown(const SettingsComplaints& complaints)
{
    QStringList lines;
    for (const auto& c : complaints)
        lines << QString::fromUtf8(c.first) + c.second;
    return lines.join(QLatin1Char('\n'));
}

Settings Read(const QByteArray& line, const Settings& previous = Settings(),
              SettingsComplaints* pComplaints = nullptr)
{
    // Takes the complaints when the caller does not want them, so ReadDebugIni gets a list to
    // write to in either case.
    SettingsComplaints ignored;
    // The line may hold several keys separated by \n, or open another section, which leaves
    // [system] without keys. An empty line does the same.
    const QByteArray bytes = "[system]\n" + line + "\n";
    // The content is passed by address because a null pointer stands for a missing file. This
    // helper cannot express that case.
    return ReadDebugIni(&bytes, previous, pComplaints ? pComplaints : &ignored);
}

} // namespace

void TestSettings::readFromBytes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("complaints");
    // A null string compares equal to an empty one, so it stands both for "all defaults" and for
    // "no complaint".
    const QString none;
    // The common start of the message for refused values. The rows append the key and the value as
    // they stood in the file.
    const QString invalid = QStringLiteral("配置值无效，未采用：");
    QTest::newRow("empty file: the defaults") << QByteArray() << none << none;
    // Qt Test stores a bare literal as a QString. The line column is QByteArray, so its values
    // need the explicit type.
    QTest::newRow("Debug=1") << QByteArray("Debug=1") << "Debug=1" << none;
    QTest::newRow("Debug=-1 is kept as -1") << QByteArray("Debug=-1") << "Debug=-1" << none;
    // The default is 0 as well, so nothing is shown. Unlike the keys with a checked range further
    // down, this one raises no complaint.
    QTest::newRow("Debug not a number reads as 0") << QByteArray("Debug=on") << none << none;
    // 4294967297 is 2^32 + 1, so cutting it to 32 bits would give 1 and switch debug on.
    QTest::newRow("Debug beyond the int range is no number: 0, never wrapped")
        << QByteArray("Debug=4294967297") << none << none;
    QTest::newRow("Debug the largest int") << QByteArray("Debug=2147483647") << "Debug=2147483647" << none;
    QTest::newRow("a key in another section is absent") << QByteArray("[other]\nDebug=1") << none << none;
    QTest::newRow("LogSaveDay=30") << QByteArray("LogSaveDay=30") << "LogSaveDay=30" << none;
    QTest::newRow("ServerLog=1") << QByteArray("ServerLog=1") << "ServerLog=1" << none;
    QTest::newRow("MergeDebugLog=0") << QByteArray("MergeDebugLog=0") << "MergeDebugLog=0" << none;
    // Merging is on by default, so here the fallback to 0 is visible as a change.
    QTest::newRow("MergeDebugLog not a number reads as 0")
        << QByteArray("MergeDebugLog=x") << "MergeDebugLog=0" << none;
    QTest::newRow("LocalIP") << QByteArray("LocalIP=10.0.0.7") << "LocalIP=10.0.0.7" << none;
    QTest::newRow("LogDirName=Logs") << QByteArray("LogDirName=Logs") << "LogDirName=Logs" << none;
    QTest::newRow("LogDirName with a slash is refused")
        << QByteArray("LogDirName=Logs/deeper") << none
        << QStringLiteral("日志目录名无效，未采用：Logs/deeper");
    QTest::newRow("LogDirName .. is refused")
        << QByteArray("LogDirName=..") << none << QStringLiteral("日志目录名无效，未采用：..");
    // Only a name that is "." or ".." as a whole is refused; dots at the start or end of a longer
    // name are fine.
    QTest::newRow("LogDirName with dots within is a name")
        << QByteArray("LogDirName=..Logs..") << "LogDirName=..Logs.." << none;
    QTest::newRow("MaxFileMB=1") << QByteArray("MaxFileMB=1") << "MaxFileBytes=1048576" << none;
    // 1024 * 1048576 is 1073741824, or 2^30. The next row, one megabyte more, is already refused.
    QTest::newRow("MaxFileMB=1024, the largest") << QByteArray("MaxFileMB=1024") << "MaxFileBytes=1073741824" << none;
    QTest::newRow("MaxFileMB=0 is refused") << QByteArray("MaxFileMB=0") << none << invalid + "MaxFileMB=0";
    QTest::newRow("MaxFileMB=1025 is refused") << QByteArray("MaxFileMB=1025") << none << invalid + "MaxFileMB=1025";
    QTest::newRow("HeartSecond=5") << QByteArray("HeartSecond=5") << "HeartMSecs=5000" << none;
    // One second more than a day, which has 86400.
    QTest::newRow("HeartSecond=86401 is refused")
        << QByteArray("HeartSecond=86401") << none << invalid + "HeartSecond=86401";
    QTest::newRow("SharedRotation=1") << QByteArray("SharedRotation=1") << "SharedRotation=1" << none;
    QTest::newRow("SharedRotation=2 is refused")
        << QByteArray("SharedRotation=2") << none << invalid + "SharedRotation=2";
    QTest::newRow("ContinuationLines=1") << QByteArray("ContinuationLines=1") << "ContinuationLines=1" << none;
    // The value is accepted but equals the default, so the settings text is empty just as for a
    // refusal. The empty complaints column is what tells the two apart.
    QTest::newRow("ContinuationLines=0") << QByteArray("ContinuationLines=0") << none << none;
    QTest::newRow("ContinuationLines=yes is refused")
        << QByteArray("ContinuationLines=yes") << none << invalid + "ContinuationLines=yes";
    QTest::newRow("Durable=2") << QByteArray("Durable=2") << "Durable=2" << none;
    QTest::newRow("DurableWindowMS=10, the shortest")
        << QByteArray("DurableWindowMS=10") << "DurableWindowMS=10" << none;
    QTest::newRow("DurableWindowMS=9 is refused")
        << QByteArray("DurableWindowMS=9") << none << invalid + "DurableWindowMS=9";
    QTest::newRow("RetentionOnDateChange=1")
        << QByteArray("RetentionOnDateChange=1") << "RetentionOnDateChange=1" << none;
    QTest::newRow("LogMaxMB=1") << QByteArray("LogMaxMB=1") << "LogMaxBytes=1048576" << none;
    QTest::newRow("MinFreeMB=2") << QByteArray("MinFreeMB=2") << "MinFreeBytes=2097152" << none;
    QTest::newRow("LogMaxMB=-1 is refused") << QByteArray("LogMaxMB=-1") << none << invalid + "LogMaxMB=-1";
    // The file has the keys in the opposite order, so the expected text shows that the complaints
    // follow the reader's order and not that of the lines.
    QTest::newRow("complaints in the order of the keys")
        << QByteArray("MinFreeMB=x\nMaxFileMB=x\nLogDirName=.") << none
        << QStringLiteral("日志目录名无效，未采用：.\n") + invalid + "MaxFileMB=x\n" + invalid + "MinFreeMB=x";
}

void TestSettings::readFromBytes()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, settings);
    QFETCH(QString, complaints);
    SettingsComplaints found;
    // The previous settings are the defaults, so a refused value that falls back to the previous
    // one shows up as no difference.
    QCOMPARE(Shown(Read(line, Settings(), &found)), settings);
    QCOMPARE(Shown(found), complaints);
}

void TestSettings::keysThatKeepTheirValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("fileMissing");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("settings");
    // Moves nine settings away from their defaults, so each one that is kept or reset shows in the
    // result.
    const QByteArray all = "Debug=1\nLogSaveDay=30\nServerLog=1\nLogDirName=Logs\nMergeDebugLog=0\n"
                           "LocalIP=10.0.0.7\nMaxFileMB=1\nRetentionOnDateChange=1\nContinuationLines=1";
    const QString kept = QStringLiteral("LogDirName=Logs MergeDebugLog=0 LocalIP=10.0.0.7");
    // Debug, MaxFileMB, RetentionOnDateChange and ContinuationLines return to their defaults,
    // while LogSaveDay and ServerLog stay as they were.
    QTest::newRow("file deleted: debug and the file settings go, the rest stays")
        << all << true << QByteArray() << "LogSaveDay=30 ServerLog=1 " + kept;
    // The file exists but its [system] section is empty. Now LogSaveDay and ServerLog are reset as
    // well, which is the difference from a missing file.
    QTest::newRow("keys removed: Debug, LogSaveDay, ServerLog are 0, three keep their value")
        << all << false << QByteArray("[other]") << kept;
    QTest::newRow("LocalIP changed") << all << false << QByteArray("LocalIP=10.0.0.8")
        << "LogDirName=Logs MergeDebugLog=0 LocalIP=10.0.0.8";
    // The refused name counts like an absent key: Logs from the previous settings remains, not the
    // default name.
    QTest::newRow("a refused LogDirName keeps the last one")
        << all << false << QByteArray("LogDirName=a/b") << kept;
}

void TestSettings::keysThatKeepTheirValue()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, fileMissing);
    QFETCH(QByteArray, line);
    QFETCH(QString, settings);
    // The earlier settings come from the reader itself, so they are a state that a real file can
    // produce.
    const Settings previous = Read(before);
    SettingsComplaints complaints;
    // Built here and not by Read, because the row may ask for a null pointer instead of the
    // content.
    const QByteArray bytes = "[system]\n" + line + "\n";
    const Settings next = ReadDebugIni(fileMissing ? nullptr : &bytes, previous, &complaints);
    // The complaints are collected only because the call needs a list; the rows check the settings
    // alone.
    QCOMPARE(Shown(next), settings);
    // Reading the same again changes nothing: the registry relies on it.
    QCOMPARE(Shown(ReadDebugIni(fileMissing ? nullptr : &bytes, next, &complaints)), settings);
}

void TestSettings::nonAsciiValuesAreGb2312()
{
    QTextCodec* gb2312 = QTextCodec::codecForName("GB2312");
    // codecForName returns null when Qt has no such codec. The test then stops here, before the
    // pointer is used.
    QVERIFY(gb2312);
    const QString name = QStringLiteral("日志");
    // The values go in as GB2312 bytes, two for each of these characters. Read as UTF-8 they would
    // not give the same text back.
    const Settings s = Read("LogDirName=" + gb2312->fromUnicode(name) + "\nLocalIP="
                           + gb2312->fromUnicode(QStringLiteral("本机")));
    QCOMPARE(s.m_strLogDirName, name);
    QCOMPARE(s.m_strLocalIP, QStringLiteral("本机"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"

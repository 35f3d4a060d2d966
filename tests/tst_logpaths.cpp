// The names of the log tree: every example of logpaths.h is a row here,
// and what a builder makes, the matching reader reads back.
#include "format/logpaths.h"

#include <QtTest>

// Checks the path builders and name readers of the log tree in both directions, without touching a
// disk. The data functions hold tables of names and expected results, and the functions they feed
// compare one row at a time. Readings are turned into a single text by Shown, so a row can state a
// whole result, or a refusal, as one string. The search for a free name runs against a scripted
// callback in place of real files. A last round trip feeds built names to the readers, with a log
// name chosen to be mistaken for a time and a tag.
class TestLogPaths : public QObject {
    Q_OBJECT

private slots:
    // QtTest pairs a slot with the slot of the same name plus _data and runs it once per row, so
    // the two names must change together.
    void builders_data();
    void builders();
    void firstFreeName_data();
    void firstFreeName();
    void dayFileNames_data();
    void dayFileNames();
    void dayFileSuffixes_data();
    void dayFileSuffixes();
    void rootFileNames_data();
    void rootFileNames();
    void readersReadWhatBuildersMake_data();
    void readersReadWhatBuildersMake();
};

namespace {

// The directories end in a slash because the builders put the file name straight after them;
// DateDirPath is expected to return that slash too.
const QString kDay = QStringLiteral("/app/Log/2024-03-05/");
const QString kRoot = QStringLiteral("/app/Log/");

// A reading as one text, "" for none: "name|time|counter|debug|first".
QString Shown(const std::optional<DayFileName>& f)
{
    // An empty text can only mean a refusal: a reading keeps its separators even when its fields
    // are empty, as in "||0||" for the bare suffix ".log".
    if (!f)
        return QString();
    // "|gz" only for a compressed archive.
    return QStringList({f->name, f->time, QString::number(f->counter), f->debug ? "debug" : "",
                        f->first ? "first" : ""})
               .join(QLatin1Char('|'))
        + (f->compressed ? "|gz" : "");
}

// The kind takes the place of the debug and first marks here, so a compressed archive reads
// "Main|Error|143015|1|gz" and a plain error file "Main|Error||0".
QString Shown(const std::optional<RootFileName>& f)
{
    if (!f)
        return QString();
    return QStringList({f->name, f->kind, f->time, QString::number(f->counter)})
               .join(QLatin1Char('|'))
        + (f->compressed ? "|gz" : "");
}

} // namespace

// The builders run while the table is filled, so each row already carries the finished path and
// the test function only has to compare.
void TestLogPaths::builders_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("path");
    QTest::newRow("date directory") << DateDirPath(kRoot, "2024-03-05") << kDay;
    QTest::newRow("daily file") << DailyFilePath(kDay, "Main", "") << kDay + "Main.log";
    QTest::newRow("daily debug file") << DailyFilePath(kDay, "Main", "Debug") << kDay + "Main_Debug.log";
    QTest::newRow("archive") << TimedFilePath(kDay, "Main", "090503", "", false) << kDay + "Main_090503.log";
    QTest::newRow("debug archive")
        << TimedFilePath(kDay, "Main", "090503", "Debug", false) << kDay + "Main_090503_Debug.log";
    QTest::newRow("first server file")
        << TimedFilePath(kDay, "Main", "090503", "", true) << kDay + "Main_090503_frist.log";
    QTest::newRow("first server debug file")
        << TimedFilePath(kDay, "Main", "090503", "Debug", true) << kDay + "Main_090503_Debug_frist.log";
    // The counter is padded to three digits and stands directly after the time, before any _Debug
    // or _frist. Counter 0, the default, leaves no trace in the name.
    QTest::newRow("second file of a second")
        << TimedFilePath(kDay, "Main", "090503", "", false, 1) << kDay + "Main_090503_001.log";
    QTest::newRow("second debug file of a second")
        << TimedFilePath(kDay, "Main", "090503", "Debug", false, 1) << kDay + "Main_090503_001_Debug.log";
    QTest::newRow("error file") << RootFilePath(kRoot, "Main", "Error", "") << kRoot + "Main_Error.log";
    QTest::newRow("error archive")
        << RootFilePath(kRoot, "Main", "Error", "090503") << kRoot + "Main_Error_090503.log";
    QTest::newRow("second error archive of a second")
        << RootFilePath(kRoot, "Main", "Error", "090503", 1) << kRoot + "Main_Error_090503_001.log";
    // Chained QString::arg calls would replace a %1 that came in with the name, and the file would
    // land under another name.
    QTest::newRow("a %1 in a name stays")
        << DailyFilePath(kDay, "a%1", "") << kDay + "a%1.log";
    // One SecondNames value stands for the names a single second can have. At(0) is the plain
    // name, At(1) inserts _001, and At(gMaxCounter) gives the last one, _999.
    const SecondNames debugArchives = TimedFileNames(kDay, "Main", "090503", "Debug");
    QTest::newRow("names of a second: debug archive") << debugArchives.At(0) << kDay + "Main_090503_Debug.log";
    QTest::newRow("names of a second: debug archive, counter 1") << debugArchives.At(1) << kDay + "Main_090503_001_Debug.log";
    QTest::newRow("names of a second: debug archive, last counter")
        << debugArchives.At(gMaxCounter) << kDay + "Main_090503_999_Debug.log";
    QTest::newRow("names of a second: first server file, counter 2")
        << TimedFileNames(kDay, "Main", "090503", "", true).At(2) << kDay + "Main_090503_002_frist.log";
    const SecondNames errorArchives = RootArchiveNames(kRoot, "Main", "Error", "090503");
    QTest::newRow("names of a second: error archive") << errorArchives.At(0) << kRoot + "Main_Error_090503.log";
    QTest::newRow("names of a second: error archive, counter 12") << errorArchives.At(12) << kRoot + "Main_Error_090503_012.log";
}

void TestLogPaths::builders()
{
    QFETCH(QString, built);
    QFETCH(QString, path);
    QCOMPARE(built, path);
}

void TestLogPaths::firstFreeName_data()
{
    // Names by their counter: "-" one that is occupied, "x" one whose try
    // gives up; any other counter is taken when tried.
    QTest::addColumn<QString>("tries");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("tried");
    QTest::newRow("the plain name is free") << "" << true << "Main_090503.log" << 1;
    QTest::newRow("the next counter after occupied ones")
        << "--" << true << "Main_090503_002.log" << 3;
    // Counter 0 is occupied and counter 1 gives up, so the search stops after two tries, although
    // _002 would have been taken.
    QTest::newRow("a try that gives up ends the search")
        << "-x" << false << "Main_090503_001.log" << 2;
    // Counters 0 to 999 make gMaxCounter + 1 names, hence 1000 dashes and 1000 tries before the
    // search fails.
    QTest::newRow("every name occupied")
        << QString(gMaxCounter + 1, QLatin1Char('-')) << false << "Main_090503_999.log"
        << gMaxCounter + 1;
}

void TestLogPaths::firstFreeName()
{
    QFETCH(QString, tries);
    QFETCH(bool, taken);
    QFETCH(QString, last);
    QFETCH(int, tried);
    // With an empty directory the names are bare file names, which is the form the "last" column
    // uses.
    const SecondNames names = TimedFileNames(QString(), "Main", "090503", "");
    QStringList seen;
    // The callback is given only the name, so it takes the counter from the number of earlier
    // calls. That holds only if names are tried in counter order, which the loop at the end
    // confirms.
    const auto tryName = [&](const QString& name) {
        const int counter = seen.size();
        seen << name;
        // The length is checked first because a script may be shorter than the search: with "--"
        // the third call has counter 2, past the end, and falls through to Taken.
        if (counter < tries.size() && tries.at(counter) == QLatin1Char('-'))
            return NameTry::Occupied;
        if (counter < tries.size() && tries.at(counter) == QLatin1Char('x'))
            return NameTry::GiveUp;
        return NameTry::Taken;
    };
    QString path;
    // The path is compared after failures as well: it must then hold the last name tried, such as
    // _001 for "-x".
    QCOMPARE(TakeFirstFreeName(names, tryName, &path), taken);
    QCOMPARE(path, last);
    QCOMPARE(seen.size(), tried);
    // In order of their counters, each once.
    for (int counter = 0; counter < seen.size(); ++counter)
        QCOMPARE(seen.at(counter), names.At(counter));
}

void TestLogPaths::dayFileNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("read");
    QTest::newRow("daily file") << "Main.log" << "Main||0||";
    QTest::newRow("daily debug file") << "Main_Debug.log" << "Main||0|debug|";
    QTest::newRow("everything") << "Main_091502_001_Debug_frist.log" << "Main|091502|1|debug|first";
    QTest::newRow("an underscore in the name") << "A_B.log" << "A_B||0||";
    // Two readings are possible when a name itself ends like a time. The last six digits count as
    // the time and the rest, "A_123456", stays the name.
    QTest::newRow("the shortest name is read") << "A_123456_123456.log" << "A_123456|123456|0||";
    QTest::newRow("a counter only after a time") << "A_001.log" << "A_001||0||";
    // Taking the digits as a time would leave an empty name, so the whole stem is the name
    // instead. The next row does the same with _Debug.
    QTest::newRow("no name before a time") << "_123456.log" << "_123456||0||";
    QTest::newRow("no name before _Debug") << "_Debug.log" << "_Debug||0||";
    QTest::newRow("seven digits are no time") << "A_1234567.log" << "A_1234567||0||";
    QTest::newRow("not .log") << "Main.txt" << "";
    QTest::newRow("nothing before .log") << ".log" << "";
    QTest::newRow("compressed archive") << "Main_091502_001_Debug.log.gz" << "Main|091502|1|debug||gz";
    QTest::newRow("compressed daily file of a past day") << "Main.log.gz" << "Main||0|||gz";
    QTest::newRow("a compressor's temporary file") << "Main_091502.log.gz.tmp" << "";
    QTest::newRow("nothing before .log.gz") << ".log.gz" << "";
}

void TestLogPaths::dayFileNames()
{
    QFETCH(QString, file);
    QFETCH(QString, read);
    QCOMPARE(Shown(ReadDayFileName(file)), read);
}

// A suffix is what follows a log name already known, so the name field stays empty. Here
// "_Debug.log" is a debug file, while as a whole file name it is a log called "_Debug".
void TestLogPaths::dayFileSuffixes_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("read");
    QTest::newRow("daily file") << ".log" << "||0||";
    QTest::newRow("daily debug file") << "_Debug.log" << "||0|debug|";
    QTest::newRow("debug archive") << "_091502_Debug.log" << "|091502|0|debug|";
    QTest::newRow("first file with a counter") << "_091502_001_frist.log" << "|091502|1||first";
    // The suffix has to be used up completely; a leftover such as "x" means the file belongs to a
    // log with a longer name.
    QTest::newRow("more name") << "x.log" << "";
    QTest::newRow("first without a time") << "_frist.log" << "";
    QTest::newRow("_Debug twice") << "_Debug_Debug.log" << "";
    QTest::newRow("not .log") << "_091502.txt" << "";
    QTest::newRow("compressed debug archive") << "_091502_Debug.log.gz" << "|091502|0|debug||gz";
}

void TestLogPaths::dayFileSuffixes()
{
    QFETCH(QString, suffix);
    QFETCH(QString, read);
    QCOMPARE(Shown(ReadDayFileSuffix(suffix)), read);
}

void TestLogPaths::rootFileNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("read");
    QTest::addColumn<bool>("archive");
    QTest::newRow("error file") << "Main_Error.log" << "Main|Error||0" << false;
    QTest::newRow("operator archive with a counter")
        << "Main_Operator_091502_001.log" << "Main|Operator|091502|1" << true;
    // The kind is looked for from the end: the last _Error counts, and the earlier one stays part
    // of the name "A_Error_1".
    QTest::newRow("a name with underscores")
        << "A_Error_1_Error_000000.log" << "A_Error_1|Error|000000|0" << true;
    // The name contains a kind and a time, but nothing follows the final _Error, so this is a file
    // still in use and must not pass for an archive.
    QTest::newRow("the error file of a log named like an archive")
        << "X_Error_143015_Error.log" << "X_Error_143015|Error||0" << false;
    QTest::newRow("no name before the kind") << "_Error_143015.log" << "" << false;
    QTest::newRow("five digits") << "Main_Error_14301.log" << "" << false;
    QTest::newRow("two-digit counter") << "Main_Error_143015_01.log" << "" << false;
    QTest::newRow("another kind") << "Main_Debug_143015.log" << "" << false;
    QTest::newRow("not .log") << "Main_Error_143015.txt" << "" << false;
    QTest::newRow("compressed archive")
        << "Main_Error_143015_001.log.gz" << "Main|Error|143015|1|gz" << true;
    QTest::newRow("a compressor's temporary file") << "Main_Error_143015.log.gz.tmp" << "" << false;
}

void TestLogPaths::rootFileNames()
{
    QFETCH(QString, file);
    QFETCH(QString, read);
    QFETCH(bool, archive);
    QCOMPARE(Shown(ReadRootFileName(file)), read);
    // False covers two cases: a name that cannot be read at all, and a readable one without a
    // time, such as Main_Error.log.
    QCOMPARE(IsRootArchiveName(file), archive);
}

// Two tags, two first marks and three counters give 12 combinations; 999 is the largest counter
// that three digits hold.
void TestLogPaths::readersReadWhatBuildersMake_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("first");
    QTest::addColumn<int>("counter");
    for (const char* tag : {"", "Debug"}) {
        for (const bool first : {false, true}) {
            for (const int counter : {0, 1, 999})
                QTest::addRow("tag '%s' first %d counter %d", tag, first, counter)
                    << QString::fromLatin1(tag) << first << counter;
        }
    }
}

void TestLogPaths::readersReadWhatBuildersMake()
{
    QFETCH(QString, tag);
    QFETCH(bool, first);
    QFETCH(int, counter);
    const bool debug = !tag.isEmpty();
    // A log name that itself looks like a file name's end.
    const QString name = QStringLiteral("A_123456_Debug");
    // The empty directory puts the log name at the very start, so cutting off its length leaves
    // exactly the suffix, for instance "_091502_001_Debug.log".
    const QString timed = TimedFilePath(QString(), name, "091502", tag, first, counter);
    QCOMPARE(Shown(ReadDayFileSuffix(timed.mid(name.size()))),
             Shown(DayFileName{QString(), "091502", counter, debug, first}));
    // A daily file name has no place for a counter or a first mark, so it is checked just once per
    // tag.
    if (!first && counter == 0) {
        const QString daily = DailyFilePath(QString(), name, tag);
        QCOMPARE(Shown(ReadDayFileSuffix(daily.mid(name.size()))),
                 Shown(DayFileName{QString(), QString(), 0, debug, false}));
    }
    // Root files carry neither a tag nor a first mark. The whole name is read here, so the reader
    // must find by itself where "A_123456_Debug" ends and "_Operator_091502" begins.
    if (!debug && !first) {
        const QString root = RootFilePath(QString(), name, "Operator", "091502", counter);
        QCOMPARE(Shown(ReadRootFileName(root)),
                 Shown(RootFileName{name, "Operator", "091502", counter}));
    }
}

QTEST_GUILESS_MAIN(TestLogPaths)
#include "tst_logpaths.moc"

// rvqlog: writes records into a log tree of libRVQLog and reads them back,
// for shell scripts, cron jobs and programs in other languages.
#include "compresscommand.h"
#include "diagnostics.h"
#include "follower.h"
#include "listcommand.h"
#include "logtree.h"
#include "pager.h"
#include "recordfilter.h"
#include "recordprinter.h"
#include "recordtype.h"
#ifdef RVQLOG_SHIP
#include "shipcommand.h"
#endif
#include "showcommand.h"
#include "timearg.h"
#include "writecommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

// The exit status, as --help and rvqlog(1) document it.
enum ExitCode { kDone = 0, kFailed = 1, kUsage = 2 };

// Printed by main for a bare --help and by Parse for --help after a command. The values it names,
// such as the 10 lines of --follow, are plain text here and have to be changed together with the
// code that uses them.
const char kHelp[] =
    "Usage:\n"
    "  rvqlog write [OPTIONS] NAME [TYPE] [TEXT...]\n"
    "  rvqlog write [OPTIONS] -t TYPE NAME [TEXT...]\n"
    "  rvqlog file [OPTIONS] PATH [TEXT...]\n"
    "  rvqlog show [OPTIONS]\n"
    "  rvqlog list [--base DIR | --root DIR]...\n"
    "  rvqlog compress [OPTIONS]\n"
    "  rvqlog ship [OPTIONS]   (see rvqlog ship --help)\n"
    "  rvqlog --help | -V | --version\n"
    "\n"
    "write  Registers the log NAME and writes one record of TEXT (the words\n"
    "       joined by blanks) or, without TEXT, one record per line of\n"
    "       standard input. TYPE is plain, debug, error, operation, key,\n"
    "       common or 0 to 6; -t/--type TYPE also takes any other number,\n"
    "       and makes every word after NAME text. A word in TYPE's place\n"
    "       that is no type is an error, not text.\n"
    "         --base DIR      the log root is DIR/Log/ (default: the working\n"
    "                         directory); DIR's Debug.ini applies\n"
    "         --server        register the log in server mode\n"
    "file   Appends one record of TEXT, or one per line of standard input,\n"
    "       to the file PATH, whose directory must exist.\n"
    "       write and file print nothing when every record is written, and\n"
    "       one line with the file and the reason when one is not.\n"
    "         -v, --verbose   show the library's own messages as well\n"
    "         -q, --quiet     do not (the default)\n"
    "show   Prints the records of the log tree in time order; multi-line\n"
    "       records stay whole, banner lines are left out. On a terminal,\n"
    "       through $PAGER (else less -FRX), control characters shown as ^[.\n"
    "         --base DIR      the log root is DIR/Log/ (default: working directory)\n"
    "         --root DIR      the log root itself; both repeatable, merged\n"
    "         --name NAME     only the log NAME (else each line names its log)\n"
    "         -t, --type T,.. only these types (repeatable); error..common is\n"
    "                         a range in the order of the values 0 to 6\n"
    "         -g, --grep RE   only records whose text matches RE (no capital\n"
    "                         letter in RE: case ignored)\n"
    "         --since TIME, --until TIME   a time range, both ends inclusive\n"
    "         --utc           times in UTC, shown and given\n"
    "         -n, --lines N   only the last N records (with --follow: 10)\n"
    "         -r, --reverse   newest first\n"
    "         -f, --follow    then print new records until interrupted\n"
    "         -o, --output F  short (lines with LF ends), json (one object\n"
    "                         per record) or raw (the file's bytes)\n"
    "         --color=WHEN    colour by type: auto, always or never\n"
    "         --no-pager      never start a pager\n"
    "       TIME is \"yyyy-MM-dd\" or a leading part of\n"
    "       \"yyyy-MM-dd hh:mm:ss:zzz\", hh:mm[:ss] (today), @EPOCH, now,\n"
    "       today, yesterday, tomorrow, \"N UNIT ago\" or -NUNIT\n"
    "       (UNIT: s, min, h, d, w; \"1 hour ago\", -1h).\n"
    "list   One line per log of the tree: its channels, the times of its\n"
    "       first and last record, and the bytes of its files.\n"
    "compress  Compresses archives to NAME.log.gz beside them: every file of\n"
    "       a date directory before today, today's local-mode archives and\n"
    "       the error and operator archives, each once it has not been\n"
    "       written to for 10 minutes. For a timer; show reads both.\n"
    "         --base DIR, --root DIR   as for show\n"
    "         --min-age SECONDS  the quiet period (default 600)\n"
    "         -v, --verbose   print how many files and bytes\n"
    "\n"
    "Exit status: 0 done, 1 a record could not be written (or the tree could\n"
    "not be read), 2 usage (an unknown option, a wrong type, time or value).\n";

// Returns the exit status as well as printing the problem, so that a caller can leave with "return
// Usage(...)". The message goes to stderr and keeps standard output free for records.
int Usage(const QString& strProblem)
{
    std::fprintf(stderr, "rvqlog: %s\nTry 'rvqlog --help'.\n", qUtf8Printable(strProblem));
    return kUsage;
}

QString Quoted(const QString& strWord)
{
    return QLatin1Char('\'') + strWord + QLatin1Char('\'');
}

// Options may come anywhere among the operands; "--" ends them. Returns
// false, having reported the problem, when the arguments do not parse.
bool Parse(QCommandLineParser& parser, const QStringList& args, int& exitCode)
{
    // Short options may be run together and carry their value: -fn5 is -f -n 5. A long option
    // therefore needs both dashes; "-root" would be read as -r followed by more letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QString()));
    // parse() takes the first argument for the program's name and skips it; main has already
    // removed that and the command, so a name is put in front, or the first real argument would be
    // lost. process() would not do here: on an error it ends the program itself, with status 1
    // instead of kUsage.
    if (!parser.parse(QStringList{QStringLiteral("rvqlog")} + args)) {
        QString problem = parser.errorText();
        if (problem.startsWith(QLatin1String("Unknown option")))
            problem += QStringLiteral(" (an operand that starts with '-' goes after \"--\")");
        exitCode = Usage(problem);
        return false;
    }
    // Looked at only after the arguments parsed, so "show --bogus --help" reports the unknown
    // option. Returning false with kDone makes the caller leave at once with success.
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(kHelp, stdout);
        exitCode = kDone;
        return false;
    }
    return true;
}

// Serves both write and file. For file the type, base and server options are not added to the
// parser, so giving one is an unknown option, and the code below asks for them only when bFile is
// false.
int Write(const QStringList& args, bool bFile)
{
    QCommandLineParser parser;
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")}, QString());
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")}, QString());
    const QCommandLineOption type({QStringLiteral("t"), QStringLiteral("type")}, QString(),
                                  QStringLiteral("TYPE"));
    const QCommandLineOption base(QStringLiteral("base"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption server(QStringLiteral("server"), QString());
    parser.addOptions({quiet, verbose});
    if (!bFile)
        parser.addOptions({type, base, server});
    int exitCode = kDone;
    if (!Parse(parser, args, exitCode))
        return exitCode;
    if (parser.isSet(quiet) && parser.isSet(verbose))
        return Usage(QStringLiteral("--quiet and --verbose exclude each other"));

    WriteRequest request;
    QStringList rest = parser.positionalArguments();
    // The first operand is the log name or the path; an empty word, as an unset shell variable in
    // quotes leaves it, is refused like a missing one.
    if (rest.isEmpty() || rest.first().isEmpty())
        return Usage(bFile ? QStringLiteral("file needs a PATH") : QStringLiteral("write needs a log NAME"));
    request.name = rest.takeFirst().toUtf8();
    // Who supplies the type decides what the next word is. "write Main error disk full" takes
    // "error" as the type and leaves "disk full" as text; "write -t 9 Main error disk" takes 9 and
    // leaves "error disk". With neither, the type stays as WriteRequest sets it.
    if (!bFile) {
        request.base = parser.value(base).toUtf8();
        if (parser.isSet(base) && request.base.isEmpty())
            return Usage(QStringLiteral("--base needs a directory"));
        request.server = parser.isSet(server);
        if (parser.isSet(type)) {
            if (!ParseRecordType(parser.value(type), request.type))
                return Usage(QStringLiteral("not a record type: %1 (plain, debug, error, operation, "
                                            "key, common or a number)").arg(Quoted(parser.value(type))));
        } else if (!rest.isEmpty()) {
            if (!ParseTypeWord(rest.first(), request.type))
                return Usage(QStringLiteral("not a record type: %1 (plain, debug, error, operation, key, "
                                            "common or 0 to 6; -t TYPE takes other numbers and "
                                            "leaves every word after NAME to the text)")
                                 .arg(Quoted(rest.first())));
            rest.removeFirst();
        }
    }
    // Asked only after the type word is taken off: "write Main error" has no text left and so
    // counts as having none on the command line, which an earlier test would get wrong.
    request.fromArgs = !rest.isEmpty();
    for (const QString& word : rest)
        request.args << word.toUtf8();

    // Set before the run so that it covers the library's messages from the start. Without
    // --verbose the argument is false with or without --quiet, which serves only for the clash
    // checked above.
    RouteLibraryMessages(parser.isSet(verbose));
    return bFile ? RunFile(request) : RunWrite(request);
}

// A signal handler may only write to a pipe; the follower's event loop
// reads the other end.
int g_stopPipe[2] = {-1, -1};

void Stop(int)
{
    // The value does not matter, only that the pipe becomes readable. Should the pipe be full, the
    // non-blocking write fails and nothing is lost, since the bytes already in it say the same.
    const char byte = 0;
    (void)!::write(g_stopPipe[1], &byte, 1);
}

// Prints the days before the newest two through ShowDates and leaves the rest to a Follower, which
// runs until a signal. The tree, filter, printer and report are held by reference in the Follower
// and belong to Show, which outlives it.
int Follow(const LogTree& tree, const RecordFilter& filter, RecordPrinter& printer, SkipReport& report)
{
    // The pipe has to exist before the handlers are installed, as Stop writes to it without a
    // check. O_NONBLOCK keeps the handler from hanging on a full pipe, and O_CLOEXEC keeps both
    // ends out of programs started later.
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("rvqlog: pipe");
        return kFailed;
    }
    struct sigaction sa;
    // Zeroed flags leave out SA_RESTART, so a system call that blocks may return with EINTR when a
    // signal comes.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = Stop;
    // From here on SIGINT and SIGTERM no longer end the process by themselves. One that comes
    // while the past days are still being printed leaves its byte in the pipe, where Run finds it.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The past days first; the newest two are the follower's.
    QStringList past = tree.Dates();
    // Dates are oldest first, so with five of them mid(3) is the window and the first three are
    // the past. With one date qMax turns -1 into 0: the window holds it and the past is empty. The
    // split has to agree with the two directories the Follower reads, or a day would be printed
    // twice or left out.
    const QStringList window = past.mid(qMax(0, past.size() - 2));
    past = past.mid(0, past.size() - window.size());
    ShowDates(tree, past, window.isEmpty() ? QString() : window.first(), filter, printer, report);
    // For file systems that report no changes (network file systems).
    const bool bPolling = !qEnvironmentVariableIsEmpty("RVQLOG_FOLLOW_POLLING");
    Follower follower(tree, filter, printer, report);
    follower.Run(g_stopPipe[0], bPolling);
    // Run comes back after a signal, which is the normal end and gives kDone; only files that were
    // skipped make it kFailed.
    return report.Any() ? kFailed : kDone;
}

// Returns false for an unknown word and leaves bColor as it was. For "auto" a terminal is not
// enough: NO_COLOR must be unset or empty, and TERM must be set to something other than "dumb".
bool UseColor(const QString& strWhen, bool& bColor)
{
    if (strWhen == QLatin1String("always"))
        bColor = true;
    else if (strWhen == QLatin1String("never"))
        bColor = false;
    else if (strWhen == QLatin1String("auto"))
        bColor = ::isatty(STDOUT_FILENO) && qEnvironmentVariableIsEmpty("NO_COLOR")
            && !qEnvironmentVariableIsEmpty("TERM") && qgetenv("TERM") != "dumb";
    else
        return false;
    return true;
}

// Names match exactly, capitals included; for an unknown one format is left alone and the result
// is false.
bool UseFormat(const QString& strFormat, OutputFormat& format)
{
    const struct {
        const char* name;
        OutputFormat format;
    } formats[] = {{"short", OutputFormat::Short}, {"json", OutputFormat::Json}, {"raw", OutputFormat::Raw}};
    for (const auto& f : formats) {
        if (strFormat == QLatin1String(f.name)) {
            format = f.format;
            return true;
        }
    }
    return false;
}

// The log roots that --base and --root name (the working directory's
// when neither does), in the order given.
QStringList LogRoots(const QCommandLineParser& parser, const QCommandLineOption& base,
                     const QCommandLineOption& root)
{
    // Order holds within each option, but the --base directories come before the --root ones:
    // "--root a --base b" gives b/Log, then a. The list has at least one entry, which Show relies
    // on when it takes the first tree for --follow.
    QStringList roots;
    for (const QString& dir : parser.values(base))
        roots << dir + QStringLiteral("/Log");
    roots << parser.values(root);
    if (roots.isEmpty())
        roots << QDir::currentPath() + QStringLiteral("/Log");
    return roots;
}

// False, having said so, when a log root is not a directory.
bool RootsExist(const QStringList& roots)
{
    // Stops at the first bad root. A path that exists but is something else is reported as
    // ENOTDIR, a missing one as ENOENT, in the system's own words.
    for (const QString& dir : roots) {
        const QFileInfo info(dir);
        if (!info.isDir()) {
            std::fprintf(stderr, "rvqlog: %s: %s\n", qUtf8Printable(dir),
                         std::strerror(info.exists() ? ENOTDIR : ENOENT));
            return false;
        }
    }
    return true;
}

// --since and --until into the filter; a usage problem, or empty.
QString SetTimeRange(const QCommandLineParser& parser, const QCommandLineOption& since,
                     const QCommandLineOption& until, bool bUtc, RecordFilter& filter)
{
    // The zone of now also settles what "today" or a bare hh:mm means, so it has to follow --utc.
    // It is read once, so that both ends of the range are reckoned from the same moment.
    const QDateTime now = bUtc ? QDateTime::currentDateTimeUtc() : QDateTime::currentDateTime();
    QByteArray ends[2];
    const QCommandLineOption* options[2] = {&since, &until};
    for (int i = 0; i < 2; ++i) {
        if (!parser.isSet(*options[i]))
            continue;
        if (!ParseTimeArgument(parser.value(*options[i]), now, ends[i]))
            return QStringLiteral("not a time: %1 (yyyy-MM-dd[ hh[:mm[:ss[:zzz]]]], hh:mm[:ss], now, "
                                  "today, yesterday, tomorrow, @EPOCH, \"N UNIT ago\" or -NUNIT)")
                .arg(Quoted(parser.value(*options[i])));
    }
    // An argument may name a span such as a whole day, so the start of one is held against the end
    // of the other: 2024-03-05 for both is a range of one day, not an error. This comes before the
    // change to local time, while both are still in the zone they were given in.
    if (!ends[0].isEmpty() && !ends[1].isEmpty() && SpanStart(ends[0]) > SpanEnd(ends[1]))
        return QStringLiteral("--since is after --until");
    // The files' stamps are local time: a UTC range becomes its local ends.
    if (bUtc && !ends[0].isEmpty())
        ends[0] = UtcToLocal(SpanStart(ends[0]));
    // A UTC day is seldom a local day, so the short form cannot be passed on as it is. Two hours
    // ahead of UTC, "2024-03-05" ends at 01:59:59:999 on the 6th, which only the full end of the
    // span can express.
    if (bUtc && !ends[1].isEmpty())
        ends[1] = UtcToLocal(SpanEnd(ends[1]));
    // An end that was not given goes in empty.
    filter.SetSince(ends[0]);
    filter.SetUntil(ends[1]);
    return QString();
}

// Checks the whole command line before a log is opened or a pager started, so that a usage error
// is the only output. Then either Follow takes over for good, or the history of the roots is
// printed once and the pager closed.
int Show(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption base(QStringLiteral("base"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption root(QStringLiteral("root"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption name(QStringLiteral("name"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption type({QStringLiteral("t"), QStringLiteral("type")}, QString(),
                                  QStringLiteral("TYPES"));
    const QCommandLineOption grep({QStringLiteral("g"), QStringLiteral("grep")}, QString(),
                                  QStringLiteral("PATTERN"));
    const QCommandLineOption since(QStringLiteral("since"), QString(), QStringLiteral("TIME"));
    const QCommandLineOption until(QStringLiteral("until"), QString(), QStringLiteral("TIME"));
    const QCommandLineOption utc(QStringLiteral("utc"), QString());
    const QCommandLineOption lines({QStringLiteral("n"), QStringLiteral("lines")}, QString(),
                                   QStringLiteral("N"));
    const QCommandLineOption reverse({QStringLiteral("r"), QStringLiteral("reverse")}, QString());
    const QCommandLineOption follow({QStringLiteral("f"), QStringLiteral("follow")}, QString());
    // The defaults "short" here and "auto" below pass through the same UseFormat and UseColor as a
    // word from the user, so they must stay words those two accept.
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(),
                                    QStringLiteral("FORMAT"), QStringLiteral("short"));
    const QCommandLineOption color(QStringLiteral("color"), QString(), QStringLiteral("WHEN"),
                                   QStringLiteral("auto"));
    const QCommandLineOption noPager(QStringLiteral("no-pager"), QString());
    parser.addOptions({base, root, name, type, grep, since, until, utc, lines, reverse, follow, output,
                       color, noPager});
    int exitCode = kDone;
    if (!Parse(parser, args, exitCode))
        return exitCode;
    if (!parser.positionalArguments().isEmpty())
        return Usage(QStringLiteral("show takes no operand: ") + Quoted(parser.positionalArguments().first()));
    const QStringList roots = LogRoots(parser, base, root);
    if (parser.isSet(follow) && roots.size() > 1)
        return Usage(QStringLiteral("--follow takes one log root"));
    if (parser.isSet(follow) && parser.isSet(reverse))
        return Usage(QStringLiteral("--follow and --reverse exclude each other"));

    RecordFilter filter;
    // Repeated -t options add up in the filter, one list at a time.
    for (const QString& list : parser.values(type)) {
        if (!filter.AddTypes(list))
            return Usage(QStringLiteral("not a record type list: ") + Quoted(list));
    }
    // SetGrep runs only when a pattern was given; its false means that the pattern is not a valid
    // expression.
    if (parser.isSet(grep) && !filter.SetGrep(parser.value(grep)))
        return Usage(QStringLiteral("not a regular expression: ") + Quoted(parser.value(grep)));
    const QString timeProblem = SetTimeRange(parser, since, until, parser.isSet(utc), filter);
    if (!timeProblem.isEmpty())
        return Usage(timeProblem);
    PrintOptions print;
    if (!UseFormat(parser.value(output), print.format))
        return Usage(QStringLiteral("not an output format: %1 (short, json or raw)").arg(Quoted(parser.value(output))));
    if (!UseColor(parser.value(color), print.bColor))
        return Usage(QStringLiteral("--color is auto, always or never, not ") + Quoted(parser.value(color)));
    // toInt also fails on a number too large for int, so that is a usage error and not a wrapped
    // count. 0 is accepted. Without -n or --follow, nLines keeps the default of PrintOptions.
    if (parser.isSet(lines)) {
        bool ok = false;
        print.nLines = parser.value(lines).toInt(&ok);
        if (!ok || print.nLines < 0)
            return Usage(QStringLiteral("--lines needs a number of records, not ") + Quoted(parser.value(lines)));
    } else if (parser.isSet(follow)) {
        print.nLines = 10; // as tail -f and journalctl -f begin
    }
    // With --name the records come from a single log, so naming it in the lines would add nothing.
    print.bNames = !parser.isSet(name);
    print.bReverse = parser.isSet(reverse);
    print.bUtc = parser.isSet(utc);
    // Asked, like the one in UseColor, before StartPager is called, so both answers are about the
    // standard output rvqlog was started with.
    const bool bTerminal = ::isatty(STDOUT_FILENO);
    print.bEscape = bTerminal; // records of other users never drive the terminal

    // The views below are plain pointers into these trees, which therefore have to live until
    // ShowDates returns. Without --name the value is empty, which LogTree takes as every log; with
    // several roots each record's file is named with its root.
    std::vector<std::unique_ptr<LogTree>> trees;
    for (const QString& dir : roots)
        trees.push_back(std::make_unique<LogTree>(dir, parser.value(name), roots.size() > 1));
    RecordPrinter printer(print);
    SkipReport report;
    if (parser.isSet(follow))
        return Follow(*trees.front(), filter, printer, report); // a log root that is not there yet may come
    // Comes before the pager, so that the message and the status are not hidden behind it.
    if (!RootsExist(roots))
        return kFailed;
    if (bTerminal && !parser.isSet(noPager))
        StartPager();
    QStringList dates;
    std::vector<const LogTree*> views;
    for (const auto& tree : trees) {
        views.push_back(tree.get());
        dates << tree->Dates();
    }
    // Dates of the form yyyy-MM-dd sort as text in time order. Two roots with 03-04, 03-05 and
    // 03-05, 03-06 give three days; without removeDuplicates the 5th would go to ShowDates twice,
    // although one call already covers it in all views.
    dates.sort();
    dates.removeDuplicates();
    ShowDates(views, dates, QString(), filter, printer, report);
    // Under --follow the Follower ends the history itself; here it is done by hand, and before
    // EndPager, so that what the printer still puts out can reach the pager.
    printer.EndOfHistory();
    EndPager();
    return report.Any() ? kFailed : kDone;
}

int List(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption base(QStringLiteral("base"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption root(QStringLiteral("root"), QString(), QStringLiteral("DIR"));
    parser.addOptions({base, root});
    int exitCode = kDone;
    if (!Parse(parser, args, exitCode))
        return exitCode;
    if (!parser.positionalArguments().isEmpty())
        return Usage(QStringLiteral("list takes no operand: ") + Quoted(parser.positionalArguments().first()));
    const QStringList roots = LogRoots(parser, base, root);
    if (!RootsExist(roots))
        return kFailed;
    SkipReport report;
    // Unlike show, list does not merge the roots: each gets a table of its own, under its path
    // when there are several. One report serves them all, so a file skipped in one root makes the
    // status of the whole run kFailed.
    for (const QString& dir : roots) {
        if (roots.size() > 1)
            std::printf("%s%s:\n", dir == roots.first() ? "" : "\n", qUtf8Printable(dir));
        ListLogs(LogTree(dir, QString()), report);
    }
    return report.Any() ? kFailed : kDone;
}

int Compress(const QStringList& args)
{
    QCommandLineParser parser;
    const QCommandLineOption base(QStringLiteral("base"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption root(QStringLiteral("root"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")}, QString());
    const QCommandLineOption minAge(QStringLiteral("min-age"), QString(), QStringLiteral("SECONDS"));
    parser.addOptions({base, root, verbose, minAge});
    int exitCode = kDone;
    if (!Parse(parser, args, exitCode))
        return exitCode;
    if (!parser.positionalArguments().isEmpty())
        return Usage(QStringLiteral("compress takes no operand: ") + Quoted(parser.positionalArguments().first()));
    // One tree per run, so the two options cannot be combined as in show. If one of them is
    // repeated, value() returns the last.
    if (parser.isSet(base) && parser.isSet(root))
        return Usage(QStringLiteral("--base and --root exclude each other"));
    const QString baseDir = parser.isSet(base) ? parser.value(base) : QDir::currentPath();
    const QString rootDir = parser.isSet(root) ? parser.value(root) : baseDir + QStringLiteral("/Log");
    qint64 quietSecs = kCompressQuietSecs;
    if (parser.isSet(minAge)) {
        bool ok = false;
        quietSecs = parser.value(minAge).toLongLong(&ok);
        // 0 is allowed and means no quiet period; "10m" is not a number and is refused.
        if (!ok || quietSecs < 0)
            return Usage(QStringLiteral("--min-age needs a number of seconds, not ") + Quoted(parser.value(minAge)));
    }
    return RunCompress(rootDir, quietSecs, parser.isSet(verbose));
}

} // namespace

int main(int argc, char** argv)
{
    // Needed for the follower's event loop; the library was loaded before
    // it, so it takes its base directory from "write" alone.
    QCoreApplication app(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromUtf8(argv[i]); // as the library decodes text
    if (args.isEmpty())
        return Usage(QStringLiteral("a command is needed: write, file, show or compress"));
    // The command has to be the first word: in "rvqlog -v write" the -v is taken for the command
    // and reported as unknown.
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help")) {
        std::fputs(kHelp, stdout);
        return kDone;
    }
    if (command == QLatin1String("--version") || command == QLatin1String("-V")) {
        // Joined by the preprocessor, so RVQLOG_VERSION has to be defined as a quoted string.
        std::puts("rvqlog " RVQLOG_VERSION);
        return kDone;
    }
    if (command == QLatin1String("write") || command == QLatin1String("file"))
        return Write(args, command == QLatin1String("file"));
    if (command == QLatin1String("show"))
        return Show(args);
    if (command == QLatin1String("list"))
        return List(args);
#ifdef RVQLOG_SHIP
    // Gets the arguments unparsed. In a build without RVQLOG_SHIP the word "ship" runs on to the
    // unknown command below, though the help text still lists it.
    if (command == QLatin1String("ship"))
        return ShipCommand(args);
#endif
    if (command == QLatin1String("compress"))
        return Compress(args);
    return Usage(QStringLiteral("unknown command ") + Quoted(command));
}

/*
 * Turns the arguments after "ship" into ShipOptions, prepares the process and hands over to
 * Shipper::Run, whose result becomes the exit status. Usage problems go to stderr through
 * ShipUsage and end in 2 before limits or signal handling are touched. The signal handler and the
 * run loop share one flag: the handler sets it, and Run tests it at the top of each round, then
 * ships the batch in hand.
 */
#include "shipcommand.h"

#include "shipper/shipper.h"

#include <QCommandLineParser>
#include <QDir>
#include <QSysInfo>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

const char kShipHelp[] =
    "Usage: rvqlog ship [--base DIR | --root DIR] [--host NAME] [--db CONNINFO] [--once]\n"
    "\n"
    "Follows every log and channel of the tree and stores each record once in\n"
    "the fleet store (contrib/postgresql/schema.sql), in batches, with the\n"
    "place reached in each file kept in the same transaction as its rows.\n"
    "  --base DIR      the log root is DIR/Log/ (default: the working directory)\n"
    "  --root DIR      the log root itself\n"
    "  --host NAME     this machine's name in the store (default: its host name);\n"
    "                  the login role must ship for it (rvqlog_machine)\n"
    "  --db CONNINFO   a libpq connection string or URI, without a password\n"
    "                  (put that into ~/.pgpass); the PG* variables apply\n"
    "  --once          store what is there now, then stop\n"
    "Stops on SIGTERM or SIGINT after storing what it has read.\n"
    "Exit status: 0 done, 1 the store could not be reached (--once), 2 usage.\n";

// volatile sig_atomic_t is the type a signal handler may write while the interrupted code reads
// it.
volatile std::sig_atomic_t g_stop = 0;

void OnStop(int)
{
    g_stop = 1;
}

int ShipUsage(const QString& strProblem)
{
    std::fprintf(stderr, "rvqlog ship: %s\nTry 'rvqlog ship --help'.\n", qUtf8Printable(strProblem));
    return 2;
}

} // namespace

int ShipCommand(const QStringList& args)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption base(QStringLiteral("base"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption root(QStringLiteral("root"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption host(QStringLiteral("host"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption db(QStringLiteral("db"), QString(), QStringLiteral("CONNINFO"));
    const QCommandLineOption once(QStringLiteral("once"), QString());
    parser.addOptions({help, base, root, host, db, once});
    // The parser takes the first entry for the program's name and skips it, so one is put in front
    // of args.
    if (!parser.parse(QStringList{QStringLiteral("rvqlog")} + args))
        return ShipUsage(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(kShipHelp, stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return ShipUsage(QStringLiteral("ship takes no operand: ") + parser.positionalArguments().first());
    if (parser.isSet(base) && parser.isSet(root))
        return ShipUsage(QStringLiteral("--base and --root exclude each other"));

    ShipOptions options;
    const QString baseDir = parser.isSet(base) ? parser.value(base) : QDir::currentPath();
    options.root = parser.isSet(root) ? parser.value(root) : baseDir + QStringLiteral("/Log");
    options.host = parser.isSet(host) ? parser.value(host) : QSysInfo::machineHostName();
    options.connInfo = parser.value(db);
    options.once = parser.isSet(once);
    // Catches an empty --host value as well as a machine whose host name cannot be determined.
    if (options.host.isEmpty())
        return ShipUsage(QStringLiteral("--host needs a name"));

    // Every file of the tree is held open.
    struct rlimit files;
    // Raising the soft limit up to the hard one needs no privilege. If it fails, the old limit
    // simply stays in force.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // Zeroed, so sa_flags holds no SA_RESTART: the kernel does not resume a system call that one
    // of these signals interrupts.
    struct sigaction sa = {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed connection or pipe returns an error that can be
    // handled, where the default would end the process.
    std::signal(SIGPIPE, SIG_IGN);
    Shipper shipper(options);
    return shipper.Run(&g_stop);
}

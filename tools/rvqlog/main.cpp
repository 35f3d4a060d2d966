// rvqlog: writes records into a log tree of libRVQLog and reads them back,
// for shell scripts, cron jobs and programs in other languages.
#include "diagnostics.h"
#include "follower.h"
#include "logtree.h"
#include "recordfilter.h"
#include "recordtype.h"
#include "showcommand.h"
#include "writecommand.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

enum ExitCode { kDone = 0, kNotWritten = 1, kUsage = 2 };

const char kHelp[] =
    "Usage:\n"
    "  rvqlog write [--base DIR] [--server] [--quiet] NAME [TYPE] [TEXT...]\n"
    "  rvqlog file [--quiet] PATH [TEXT...]\n"
    "  rvqlog show [--base DIR | --root DIR] [--name NAME] [--type TYPES]\n"
    "              [--since TIME] [--until TIME] [--follow]\n"
    "  rvqlog --help\n"
    "\n"
    "write  Registers the log NAME and writes one record of TEXT (the words\n"
    "       joined by blanks) or, without TEXT, one record per line of\n"
    "       standard input. The log root is DIR/Log/; DIR defaults to the\n"
    "       working directory, and its Debug.ini applies. --server registers\n"
    "       the log in server mode (new time-named files instead of daily\n"
    "       files). TYPE is plain, debug, error, operation, key, common or a\n"
    "       number (default plain); a second word that is no type starts the\n"
    "       TEXT. Debug records are dropped unless Debug.ini has Debug=1.\n"
    "file   Appends one record of TEXT, or one per line of standard input,\n"
    "       to the file PATH, whose directory must exist.\n"
    "show   Prints the records of the log tree in time order: date\n"
    "       directories with daily, archive, server-mode and debug files, and\n"
    "       the error and operator files for days that have no date\n"
    "       directory any more. A record is a line that starts with its time\n"
    "       stamp and the lines after it that do not; banner lines are left\n"
    "       out. --root names the log root itself (default DIR/Log/).\n"
    "       --name keeps one log, --type a comma-separated list of types,\n"
    "       --since and --until (inclusive) a time range; TIME is a date\n"
    "       \"yyyy-MM-dd\" or a leading part of \"yyyy-MM-dd hh:mm:ss:zzz\".\n"
    "       --follow then prints new records until interrupted, across a\n"
    "       change of date, an archive step and a re-created file.\n"
    "\n"
    "The library's messages go to standard error (--quiet: nowhere).\n"
    "Exit status: 0 done, 1 a record could not be written (or the tree could\n"
    "not be read), 2 usage.\n";

int Usage(const char* szProblem, const char* szWord = "")
{
    std::fprintf(stderr, "rvqlog: %s%s\nTry 'rvqlog --help'.\n", szProblem, szWord);
    return kUsage;
}

bool IsHelp(const QByteArray& arg)
{
    return arg == "--help" || arg == "-h";
}

// Options come before the operands; "--opt VALUE" and "--opt=VALUE" both
// work, and "--" ends the options.
class Args {
public:
    Args(int argc, char** argv, int first)
    {
        for (int i = first; i < argc; ++i)
            m_args << QByteArray(argv[i]);
    }
    bool AtOption() const
    {
        return m_pos < m_args.size() && m_args[m_pos].startsWith('-') && m_args[m_pos] != "-"
            && !IsOperandNumber(m_args[m_pos]);
    }
    bool EndOfOptions()
    {
        if (m_pos < m_args.size() && m_args[m_pos] == "--") {
            ++m_pos;
            return true;
        }
        return false;
    }
    QByteArray TakeOption()
    {
        QByteArray arg = m_args[m_pos++];
        const int eq = arg.indexOf('=');
        if (arg.startsWith("--") && eq > 0) {
            m_args.insert(m_pos, arg.mid(eq + 1));
            m_bInlineValue = true;
            return arg.left(eq);
        }
        m_bInlineValue = false;
        return arg;
    }
    bool TakeValue(QByteArray& value)
    {
        if (m_pos >= m_args.size())
            return false;
        value = m_args[m_pos++];
        return true;
    }
    // True when the last option came as "--opt=VALUE" but takes no value.
    bool HadStrayValue()
    {
        if (!m_bInlineValue)
            return false;
        ++m_pos;
        return true;
    }
    QList<QByteArray> Rest() const { return m_args.mid(m_pos); }

private:
    // "-1" is a record type, not an option.
    static bool IsOperandNumber(const QByteArray& arg)
    {
        bool ok = false;
        arg.toLongLong(&ok);
        return ok;
    }
    QList<QByteArray> m_args;
    int m_pos = 0;
    bool m_bInlineValue = false;
};

int Write(Args& args, bool bFile)
{
    WriteRequest request;
    bool bQuiet = false;
    while (!args.EndOfOptions() && args.AtOption()) {
        const QByteArray option = args.TakeOption();
        if (IsHelp(option)) {
            std::fputs(kHelp, stdout);
            return kDone;
        }
        if (option == "--quiet" || option == "-q")
            bQuiet = true;
        else if (!bFile && option == "--server")
            request.server = true;
        else if (!bFile && option == "--base") {
            if (!args.TakeValue(request.base) || request.base.isEmpty())
                return Usage("--base needs a directory");
            continue;
        } else
            return Usage("unknown option ", option.constData());
        if (args.HadStrayValue())
            return Usage("no value is taken by ", option.constData());
    }
    QList<QByteArray> rest = args.Rest();
    if (rest.isEmpty())
        return Usage(bFile ? "file needs a PATH" : "write needs a log NAME");
    request.name = rest.takeFirst();
    if (bFile && request.name.isEmpty())
        return Usage("file needs a PATH");
    if (!bFile && !rest.isEmpty() && ParseRecordType(QString::fromUtf8(rest.first()), request.type))
        rest.removeFirst();
    request.fromArgs = !rest.isEmpty();
    request.args = rest;
    RouteLibraryMessages(bQuiet);
    return bFile ? RunFile(request) : RunWrite(request);
}

volatile std::sig_atomic_t g_stop = 0;

void Stop(int)
{
    g_stop = 1;
}

int Follow(const LogTree& tree, const RecordFilter& filter)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = Stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The past days first; the newest two are the follower's.
    QStringList past = tree.Dates();
    const QStringList window = past.mid(qMax(0, past.size() - 2));
    past = past.mid(0, past.size() - window.size());
    ShowDates(tree, past, window.isEmpty() ? QString() : window.first(), filter);
    Follower follower(tree, filter);
    follower.Run(&g_stop);
    return kDone;
}

int Show(Args& args)
{
    QString base = QDir::currentPath();
    QString root;
    QString name;
    RecordFilter filter;
    bool bFollow = false;
    while (!args.EndOfOptions() && args.AtOption()) {
        const QByteArray option = args.TakeOption();
        if (IsHelp(option)) {
            std::fputs(kHelp, stdout);
            return kDone;
        }
        if (option == "--follow" || option == "-f") {
            bFollow = true;
            if (args.HadStrayValue())
                return Usage("no value is taken by ", option.constData());
            continue;
        }
        QByteArray value;
        if (!args.TakeValue(value))
            return Usage("a value is needed by ", option.constData());
        const QString text = QString::fromUtf8(value);
        if (option == "--base")
            base = text;
        else if (option == "--root")
            root = text;
        else if (option == "--name")
            name = text;
        else if (option == "--type") {
            if (!filter.AddTypes(text))
                return Usage("not a record type: ", value.constData());
        } else if (option == "--since" || option == "--until") {
            if (!(option == "--since" ? filter.SetSince(text) : filter.SetUntil(text)))
                return Usage("not a time (yyyy-MM-dd[ hh[:mm[:ss[:zzz]]]]): ", value.constData());
        } else
            return Usage("unknown option ", option.constData());
    }
    if (!args.Rest().isEmpty())
        return Usage("show takes no operand: ", args.Rest().first().constData());
    if (root.isEmpty())
        root = base + QStringLiteral("/Log");
    const LogTree tree(root, name);
    if (bFollow)
        return Follow(tree, filter); // a log root that is not there yet may come
    if (!QFileInfo(root).isDir()) {
        std::fprintf(stderr, "rvqlog: %s: no log directory\n", qUtf8Printable(root));
        return kNotWritten;
    }
    ShowDates(tree, tree.Dates(), QString(), filter);
    return kDone;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage("a command is needed: write, file or show");
    const QByteArray command = argv[1];
    Args args(argc, argv, 2);
    if (IsHelp(command) || command == "help") {
        std::fputs(kHelp, stdout);
        return kDone;
    }
    if (command == "write" || command == "file")
        return Write(args, command == "file");
    if (command == "show")
        return Show(args);
    return Usage("unknown command ", command.constData());
}

// A host program driven by the tests: it loads libRVQLog the way real hosts
// do and runs a script of calls read from standard input.
//
// Built twice: "linked" names the library at link time, so it is loaded
// before main() and before any QCoreApplication; "loaded" creates its
// QCoreApplication first and then opens the library by path, looking the
// seven functions up by name.
//
// Script: one command per line, fields separated by TAB; in a field "\\",
// "\t", "\n", "\r" and "\xHH" are escapes and the field "@null" is a null
// pointer. Results and the library's diagnostics go to standard output in
// the order they happen:  "rc=N"  and  "diag:<message>". A line whose first
// field is "step=NAME" names its command: its result line then reads
// "step=NAME rc=N", for tests that look results up by name.
//
// Fault commands: "fsizelimit BYTES" caps the size of files this process
// may write (RLIMIT_FSIZE, SIGXFSZ ignored, so a write past it fails with
// EFBIG; "fsizelimit -1" lifts the cap); "chmod PATH OCTAL"; "become UID
// GID" drops this process to that user when it runs as root.
//
// Crashes: "crash KIND" ends the host by a null pointer (segv), a read
// past the end of a mapped file (bus), an integer division by zero (fpe),
// a trap instruction (ill), abort(), an uncaught std::runtime_error
// "no reply from 10.0.0.7" (throw), a stack overflow (overflow) or one in
// a thread that wrote a record to NAME first (threadoverflow NAME);
// "crash lockheld NAME FILE" first has a thread hold NAME's lock, stuck in
// a write(2) to FILE (the log's current file, which becomes the file size
// limit), then dies of a null pointer. With TESTHOST_PREVIOUS_HANDLER set,
// the loaded host installs a SIGSEGV handler before it opens the library,
// which prints "previous handler" and returns.
//
// "dispositions" prints "dispositions=" and how the host handles the
// signals above (default, ignore or handler) and whether std::terminate
// still calls the runtime's own handler (unchanged) or another one.
//
// Every call into the library is checked for cancellation points reached
// with cancellation enabled (cancelpoints.h).
//
// "umask" prints the process's file-mode creation mask as "umask=%03o".
//
// Qt hosts: "handler NAME" installs the message handler a Qt user writes
// first (every message a record of NAME: debug common, the rest error;
// then printed as a diagnostic); "exitonmessage CODE" one that prints the
// first message as a diagnostic and calls exit(CODE); "bridge NAME DETAILS" installs the one of
// rvqlog_qt.h, chained to the printing one; "qmsg TYPE TEXT [CATEGORY]"
// sends a Qt message (debug, info, warning, critical, fatal).
//
// Hosts side by side: "waitfile PATH" waits until PATH exists (another
// host "put" it), at most a minute, and prints "error:waitfile PATH" then.
#include "rvqlog.h"
#include "rvqlog_qt.h"

#include "cancelpoints.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Crashes for the crash record's tests, each the plain way a program dies.
[[gnu::noinline]] int Recurse(int depth)
{
    volatile char pad[1024];
    pad[0] = char(depth);
    return Recurse(depth + 1) + pad[0];
}

[[gnu::no_sanitize_undefined]] int DivideByZero()
{
    // A numerator of 1 would let the compiler compare instead of divide.
    volatile int dividend = 7;
    volatile int zero = 0;
    volatile int quotient = dividend / zero;
    return quotient;
}

std::atomic<bool> g_stuckInWrite{false};

void StayStuck(int)
{
    g_stuckInWrite.store(true);
    for (;;)
        ::pause();
}

// Undefined behaviour on purpose: the sanitizer would stop it first.
[[gnu::no_sanitize_undefined]] void NullPointer()
{
    // Both volatile: the compiler may drop a plain store it cannot see used.
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

// A thread writes to a log whose file is at the file size limit, and a
// SIGXFSZ handler keeps it inside write(2), so inside the library's call
// with the log's lock held; then this thread dies.
void CrashWhileLockHeld(int (*writeLog)(const char*, int, const char*), const QByteArray& name,
                        const QByteArray& file)
{
    struct sigaction stuck = {};
    stuck.sa_handler = StayStuck;
    sigaction(SIGXFSZ, &stuck, nullptr);
    struct stat st;
    if (::stat(file.constData(), &st) != 0)
        return;
    const rlimit limit = {rlim_t(st.st_size), RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::thread([writeLog, name] { writeLog(name.constData(), 0, "never written"); }).detach();
    for (int i = 0; i < 10000 && !g_stuckInWrite.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The crash record itself must not meet the limit.
    const rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
    if (g_stuckInWrite.load())
        setrlimit(RLIMIT_FSIZE, &none);
    NullPointer();
}

bool Crash(int (*writeLog)(const char*, int, const char*), const QByteArray& kind,
           const QByteArray& name, const QByteArray& file)
{
    std::fflush(stdout);
    if (kind == "segv") {
        NullPointer();
    } else if (kind == "bus") {
        const int fd = ::open("empty.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
        auto* bytes = static_cast<volatile char*>(::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        if (bytes == MAP_FAILED)
            return false;
        return bytes[0] != 0;
    } else if (kind == "fpe") {
        return DivideByZero() != 0;
    } else if (kind == "ill") {
        __builtin_trap();
    } else if (kind == "abort") {
        std::abort();
    } else if (kind == "throw") {
        throw std::runtime_error("no reply from 10.0.0.7");
    } else if (kind == "overflow") {
        return Recurse(0) != 0;
    } else if (kind == "threadoverflow") {
        // A thread that has called the library overflows its own stack.
        std::thread([writeLog, name] {
            writeLog(name.constData(), 0, "from the thread");
            Recurse(0);
        }).join();
    } else if (kind == "lockheld") {
        CrashWhileLockHeld(writeLog, name, file);
    }
    return false;
}

void PrintDispositions()
{
    const std::pair<int, const char*> kFaultSignals[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"},
        {SIGILL, "SIGILL"},   {SIGABRT, "SIGABRT"},
    };
    std::string text = "dispositions=";
    for (const auto& sig : kFaultSignals) {
        struct sigaction action;
        sigaction(sig.first, nullptr, &action);
        text += std::string(sig.second) + ":"
            + (action.sa_handler == SIG_DFL ? "default" : action.sa_handler == SIG_IGN ? "ignore" : "handler")
            + " ";
    }
    text += std::get_terminate() == __gnu_cxx::__verbose_terminate_handler ? "terminate:unchanged"
                                                                           : "terminate:changed";
    std::printf("%s\n", text.c_str());
}

void PreviousHandler(int)
{
    const char text[] = "previous handler\n";
    if (::write(1, text, sizeof text - 1) < 0)
        return;
}

struct Api {
    int (*Initial)(const char*) = nullptr;
    int (*InitialEx)(const char*, int) = nullptr;
    int (*InitialAndLogPath)(const char*, int, const char*) = nullptr;
    int (*WriteLog)(const char*, int, const char*) = nullptr;
    int (*WriteFileLog)(const char*, const char*) = nullptr;
    int (*GetDebug)() = nullptr;
    int (*GetLocalIPFromIni)(char*, int) = nullptr;
};

// The library's functions themselves; the host calls them through
// InsideCall, which marks the thread as inside a call (cancelpoints.h).
Api g_library;

template <auto Api::*function, typename... Args>
int InsideCall(Args... args)
{
    const InsideLibraryCall inside;
    return (g_library.*function)(args...);
}

Api Checked(const Api& library)
{
    g_library = library;
    return {InsideCall<&Api::Initial, const char*>,
            InsideCall<&Api::InitialEx, const char*, int>,
            InsideCall<&Api::InitialAndLogPath, const char*, int, const char*>,
            InsideCall<&Api::WriteLog, const char*, int, const char*>,
            InsideCall<&Api::WriteFileLog, const char*, const char*>,
            InsideCall<&Api::GetDebug>,
            InsideCall<&Api::GetLocalIPFromIni, char*, int>};
}

void PrintDiagnostic(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    std::printf("diag:%s\n", msg.toUtf8().constData());
    std::fflush(stdout);
}

// The library's WriteLog, for the hand-written handler.
int (*g_writeLog)(const char*, int, const char*) = nullptr;
QByteArray g_handlerLog;

void HandWrittenHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    g_writeLog(g_handlerLog.constData(), type == QtDebugMsg ? ELT_Log_Common : ELT_Log_Error,
               msg.toUtf8().constData());
    PrintDiagnostic(type, context, msg);
}

// The code the exiting handler ends the program with.
int g_handlerExitCode = 0;

// A host that takes any message for the end: it exits from inside the
// library's call that sent it.
void ExitingHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    PrintDiagnostic(type, context, msg);
    std::exit(g_handlerExitCode);
}

// Sends TEXT as a Qt message of the named type, in CATEGORY when given.
bool SendQtMessage(const QByteArray& type, const QByteArray& text, const QByteArray& category)
{
    const QLoggingCategory cat(category.isEmpty() ? "default" : category.constData());
    const QString msg = QString::fromUtf8(text);
    if (type == "debug")
        qCDebug(cat).noquote() << msg;
    else if (type == "info")
        qCInfo(cat).noquote() << msg;
    else if (type == "warning")
        qCWarning(cat).noquote() << msg;
    else if (type == "critical")
        qCCritical(cat).noquote() << msg;
    else if (type == "fatal")
        qFatal("%s", text.constData());
    else
        return false;
    return true;
}

struct Field {
    bool isNull = false;
    QByteArray bytes;
    const char* c() const { return isNull ? nullptr : bytes.constData(); }
    int toInt() const { return bytes.toInt(); }
    QString path() const { return QString::fromUtf8(bytes); }
};

Field Decode(const std::string& raw)
{
    Field f;
    if (raw == "@null") {
        f.isNull = true;
        return f;
    }
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            if (e == 'n')
                c = '\n';
            else if (e == 'r')
                c = '\r';
            else if (e == 't')
                c = '\t';
            else if (e == 'x' && i + 2 < raw.size()) {
                c = char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                c = e;
        }
        f.bytes.append(c);
    }
    return f;
}

std::vector<Field> Split(const std::string& line)
{
    std::vector<Field> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(Decode(line.substr(start, tab == std::string::npos ? tab : tab - start)));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

// The name of the command running, from its "step=NAME" field, else empty.
QByteArray g_step;

// The head of a result line: the step's name when the command has one.
const char* StepPrefix()
{
    static QByteArray prefix;
    prefix = g_step.isEmpty() ? QByteArray() : "step=" + g_step + ' ';
    return prefix.constData();
}

void Rc(int rc)
{
    std::printf("%src=%d\n", StepPrefix(), rc);
    std::fflush(stdout);
}

bool WriteWholeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Runs one command; false for an unknown one.
bool Run(const Api& api, const std::vector<Field>& f)
{
    const QByteArray& cmd = f[0].bytes;
    auto arg = [&](size_t i) -> const Field& {
        static const Field empty;
        return i < f.size() ? f[i] : empty;
    };
    if (cmd == "init") {
        Rc(api.Initial(arg(1).c()));
    } else if (cmd == "initex") {
        Rc(api.InitialEx(arg(1).c(), arg(2).toInt()));
    } else if (cmd == "initpath") {
        Rc(api.InitialAndLogPath(arg(1).c(), arg(2).toInt(), arg(3).c()));
    } else if (cmd == "write") {
        Rc(api.WriteLog(arg(1).c(), arg(2).toInt(), arg(3).c()));
    } else if (cmd == "repeat") {
        // repeat NAME TYPE TEXT COUNT: many records, one result line.
        const int count = arg(4).toInt();
        int rc = 1;
        for (int i = 0; i < count; ++i)
            rc &= api.WriteLog(arg(1).c(), arg(2).toInt(), arg(3).c());
        Rc(rc);
    } else if (cmd == "file") {
        Rc(api.WriteFileLog(arg(1).c(), arg(2).c()));
    } else if (cmd == "filethreads") {
        // filethreads PATH THREADS COUNT: every thread appends COUNT records
        // "t<thread> r<record> " plus padding to PATH at the same time;
        // rc=1 when every call returned 1.
        const int threads = arg(2).toInt();
        const int count = arg(3).toInt();
        std::vector<int> ok(size_t(qMax(threads, 0)), 1);
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (int i = 0; i < count; ++i) {
                    const std::string text = "t" + std::to_string(t) + " r" + std::to_string(i)
                        + " " + std::string(200, char('a' + t % 26));
                    ok[size_t(t)] &= api.WriteFileLog(arg(1).c(), text.c_str());
                }
            });
        }
        int rc = 1;
        for (int t = 0; t < threads; ++t) {
            pool[size_t(t)].join();
            rc &= ok[size_t(t)];
        }
        Rc(rc);
    } else if (cmd == "debug") {
        Rc(api.GetDebug());
    } else if (cmd == "ip") {
        // ip NSIZE [null]: the buffer is shown in hex, guard bytes included.
        const int size = arg(1).toInt();
        QByteArray buf(qMax(size, 0) + 4, 'Z');
        const bool null = arg(2).bytes == "null";
        const int rc = api.GetLocalIPFromIni(null ? nullptr : buf.data(), size);
        std::printf("%src=%d buf=%s\n", StepPrefix(), rc, buf.toHex().constData());
        std::fflush(stdout);
    } else if (cmd == "clock") {
        // Moves the clock that libfaketime gives this process.
        const QString clockFile = qEnvironmentVariable("FAKETIME_TIMESTAMP_FILE");
        if (clockFile.isEmpty() || !WriteWholeFile(clockFile, f[1].bytes + '\n'))
            std::printf("error:no clock file\n");
    } else if (cmd == "put") {
        if (!WriteWholeFile(arg(1).path(), arg(2).bytes))
            std::printf("error:put %s\n", arg(1).bytes.constData());
    } else if (cmd == "resize") {
        // A sparse file of the given size, made at once.
        QFile file(arg(1).path());
        if (!file.open(QIODevice::ReadWrite) || !file.resize(arg(2).bytes.toLongLong()))
            std::printf("error:resize %s\n", arg(1).bytes.constData());
    } else if (cmd == "waitfile") {
        int waited = 0;
        while (!QFileInfo::exists(arg(1).path()) && waited++ < 6000)
            ::usleep(10000);
        if (!QFileInfo::exists(arg(1).path()))
            std::printf("error:waitfile %s\n", arg(1).bytes.constData());
    } else if (cmd == "mkdir") {
        QDir().mkpath(arg(1).path());
    } else if (cmd == "fsizelimit") {
        // Only the soft limit moves, so an unprivileged host can lift it again.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        const long long bytes = arg(1).bytes.toLongLong();
        lim.rlim_cur = bytes < 0 ? lim.rlim_max : rlim_t(bytes);
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            std::printf("error:fsizelimit\n");
    } else if (cmd == "chmod") {
        if (::chmod(QFile::encodeName(arg(1).path()).constData(),
                    mode_t(arg(2).bytes.toInt(nullptr, 8)))
            != 0)
            std::printf("error:chmod %s\n", arg(1).bytes.constData());
    } else if (cmd == "become") {
        // Root passes every permission check; a fault needs a plain user.
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(arg(2).toInt())) != 0
                || ::setuid(uid_t(arg(1).toInt())) != 0))
            std::printf("error:become\n");
    } else if (cmd == "umask") {
        // Prints the process's file-mode creation mask, left unchanged.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        std::printf("umask=%03o\n", unsigned(mask));
    } else if (cmd == "handler") {
        g_writeLog = api.WriteLog;
        g_handlerLog = arg(1).bytes;
        qInstallMessageHandler(HandWrittenHandler);
    } else if (cmd == "exitonmessage") {
        g_handlerExitCode = arg(1).toInt();
        qInstallMessageHandler(ExitingHandler);
    } else if (cmd == "bridge") {
        rvqlog::InstallQtMessageHandler(arg(1).c(), api.WriteLog, arg(2).toInt());
    } else if (cmd == "qmsg") {
        if (!SendQtMessage(arg(1).bytes, arg(2).bytes, arg(3).bytes))
            std::printf("error:qmsg %s\n", arg(1).bytes.constData());
    } else if (cmd == "echo") {
        std::printf("%s\n", arg(1).bytes.constData());
    } else if (cmd == "threads") {
        // threads: how many threads this process has now, "threads=N".
        const int n = QDir(QStringLiteral("/proc/self/task"))
                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                          .size();
        std::printf("threads=%d\n", n);
    } else if (cmd == "forkwrite") {
        // forkwrite NAME TYPE TEXT: a child writes one record and exits
        // through exit(); "child=STATUS" once it has, "child=hung" when it
        // has not within 10 s (then it is killed).
        const pid_t pid = ::fork();
        if (pid == 0) {
            api.WriteLog(arg(1).c(), arg(2).toInt(), arg(3).c());
            std::exit(7);
        }
        int status = 0;
        bool done = false;
        for (int i = 0; i < 1000 && !done; ++i) {
            done = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!done)
                ::usleep(10000);
        }
        if (!done) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            std::printf("child=hung\n");
        } else {
            std::printf("child=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
    } else if (cmd == "abort") {
        std::abort();
    } else if (cmd == "dispositions") {
        PrintDispositions();
    } else if (cmd == "crash") {
        return Crash(api.WriteLog, arg(1).bytes, arg(2).bytes, arg(3).bytes);
    } else if (cmd == "abortwhilewriting") {
        // abortwhilewriting NAME THREADS COUNTS: THREADS threads write
        // "t<thread> r<record>" to NAME without pause; after each call
        // returns, the thread's number of returned calls goes into the
        // shared file COUNTS (one int64 per thread). Aborts mid-run.
        const int threads = arg(2).toInt();
        const int fd = ::open(arg(3).c(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        const size_t bytes = sizeof(std::int64_t) * size_t(threads);
        if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0)
            return false;
        auto* counts = static_cast<std::atomic<std::int64_t>*>(
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        for (int t = 0; t < threads; ++t) {
            std::thread([&api, &arg, counts, t] {
                for (std::int64_t i = 0;; ++i) {
                    const std::string text = "t" + std::to_string(t) + " r" + std::to_string(i);
                    api.WriteLog(arg(1).c(), 0, text.c_str());
                    counts[t].store(i + 1);
                }
            }).detach();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::abort();
    } else {
        return false;
    }
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qInstallMessageHandler(PrintDiagnostic);
    QCoreApplication app(argc, argv);
    Api api;
#ifdef TESTHOST_LINKED
    api = {::Initial, ::InitialEx, ::InitialAndLogPath, ::WriteLog, ::WriteFileLog, ::GetDebug,
           ::GetLocalIPFromIni};
#else
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LIBRARY < script\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsSet("TESTHOST_PREVIOUS_HANDLER"))
        std::signal(SIGSEGV, PreviousHandler);
    QLibrary lib(QString::fromLocal8Bit(argv[1]));
    if (!lib.load()) {
        std::fprintf(stderr, "cannot load: %s\n", qPrintable(lib.errorString()));
        return 2;
    }
    api.Initial = reinterpret_cast<decltype(api.Initial)>(lib.resolve("Initial"));
    api.InitialEx = reinterpret_cast<decltype(api.InitialEx)>(lib.resolve("InitialEx"));
    api.InitialAndLogPath =
        reinterpret_cast<decltype(api.InitialAndLogPath)>(lib.resolve("InitialAndLogPath"));
    api.WriteLog = reinterpret_cast<decltype(api.WriteLog)>(lib.resolve("WriteLog"));
    api.WriteFileLog = reinterpret_cast<decltype(api.WriteFileLog)>(lib.resolve("WriteFileLog"));
    api.GetDebug = reinterpret_cast<decltype(api.GetDebug)>(lib.resolve("GetDebug"));
    api.GetLocalIPFromIni =
        reinterpret_cast<decltype(api.GetLocalIPFromIni)>(lib.resolve("GetLocalIPFromIni"));
    if (!api.Initial || !api.InitialEx || !api.InitialAndLogPath || !api.WriteLog
        || !api.WriteFileLog || !api.GetDebug || !api.GetLocalIPFromIni) {
        std::fprintf(stderr, "missing function\n");
        return 3;
    }
#endif
    api = Checked(api);
    std::string line;
    int lineNo = 0;
    while (std::getline(std::cin, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<Field> fields = Split(line);
        g_step.clear();
        if (fields.front().bytes.startsWith("step=")) {
            g_step = fields.front().bytes.mid(5);
            fields.erase(fields.begin());
        }
        if (fields.empty() || !Run(api, fields)) {
            std::fprintf(stderr, "line %d: unknown command\n", lineNo);
            return 4;
        }
    }
    return 0;
}

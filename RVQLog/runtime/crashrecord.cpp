#include "runtime/crashrecord.h"

#include "format/clock.h"
#include "runtime/crashtext.h"
#include "runtime/diagnostics.h"
#include "format/logpaths.h"
#include "rvqlog_p.h"
#include "disk/treemodes.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
constexpr int kMaxLogs = 64;
constexpr int kMaxFrames = 64;
// A dying process is given this long to write its record; then it ends
// by its signal all the same (a hung file system, a loader lock held).
constexpr unsigned kRecordSeconds = 5;
constexpr size_t kAltStackBytes = 64 * 1024;

// Everything the handlers touch is made ready at install or registration,
// in static storage: a handler allocates nothing and takes no lock of the
// library's.
bool gInstalled = false;
mode_t gFileMode = 0666;
struct sigaction gPrevious[kSignalCount];
std::terminate_handler gPreviousTerminate = nullptr;
struct sigaction gPreviousAlarm;
char gExePath[PATH_MAX];
// Where this library is mapped: its own frames head a terminate record.
void* gOwnBase = nullptr;
// NAME_Error.log of every registered log, as full paths.
char gLogPaths[kMaxLogs][PATH_MAX];
std::atomic<int> gLogCount{0};
std::atomic<long> gUtcOffsetSecs{0};
char gRecord[64 * 1024];
// The thread writing the record (0: none), and the signal it will die of.
std::atomic<pid_t> gRecordingThread{0};
std::atomic<int> gDyingSignal{0};
// The uncaught exception is recorded; the abort that follows adds nothing.
std::atomic<bool> gTerminateRecorded{false};

pid_t ThreadId()
{
    return pid_t(syscall(SYS_gettid));
}

int SignalIndex(int sig)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == sig)
            return i;
    return -1;
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "?";
    }
}

// The instruction that faulted, from the signal's context; null where
// this machine's context is not known here.
void* FaultAddressOfCode(void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc)
        return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

// Stamp, blank and the error mark: the head of every record line.
void PutHead(CrashText& text)
{
    const long offset = gUtcOffsetSecs.load(std::memory_order_relaxed);
    text.PutStamp(CurrentMSecsSinceEpoch() + int64_t(offset) * 1000);
    text.Put(" ");
    text.Put(LogTypePrefix(ELT_Log_Error));
}

// " symbol+0x1c (/usr/lib/libfoo.so.1+0x1c23)": the offset in the module
// is what addr2line -e MODULE takes for a shared object or a
// position-independent program.
void PutFrameOwner(CrashText& text, void* address)
{
    Dl_info info;
    if (dladdr(address, &info) == 0)
        return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (info.dli_sname && info.dli_saddr) {
        text.Put(" ");
        text.PutText(info.dli_sname);
        text.Put("+");
        text.PutHex(at - reinterpret_cast<uintptr_t>(info.dli_saddr));
    }
    const char* module = info.dli_fname && *info.dli_fname ? info.dli_fname : gExePath;
    text.Put(" (");
    text.PutText(module);
    text.Put("+");
    text.PutHex(at - reinterpret_cast<uintptr_t>(info.dli_fbase));
    text.Put(")");
}

bool IsOwnFrame(void* address)
{
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fbase == gOwnBase;
}

// The first frame worth showing: the faulting instruction when it is
// known, else the first one outside this library (the frames of the
// handler say nothing about the crash).
int FirstFrame(void* const* frames, int count, void* faultingCode)
{
    for (int i = 0; faultingCode && i < count; ++i)
        if (frames[i] == faultingCode)
            return i;
    int first = 0;
    while (first < count - 1 && IsOwnFrame(frames[first]))
        ++first;
    return first;
}

// One line per frame, "  #0 0x7f3a12c4e1b0 symbol+0x10 (module+0x1b0)".
void PutBacktrace(CrashText& text, void* faultingCode)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    const int first = FirstFrame(frames, count, faultingCode);
    for (int i = first; i < count; ++i) {
        text.Put("\r\n  #");
        text.PutDecimal(uint64_t(i - first));
        text.Put(" ");
        text.PutHex(reinterpret_cast<uintptr_t>(frames[i]));
        PutFrameOwner(text, frames[i]);
    }
}

// One write(2) of the whole record into each log's error file. Opened
// afresh: the channel's own descriptor may be in the middle of an archive
// step, and a file opened here is at its path now.
void WriteToEveryLog(std::string_view record)
{
    const int count = gLogCount.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(gLogPaths[i], O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW
                                                | O_NONBLOCK | O_CLOEXEC, gFileMode);
        if (fd < 0)
            continue;
        while (::write(fd, record.data(), record.size()) < 0 && errno == EINTR) {
        }
        ::close(fd);
    }
}

void WriteSignalRecord(int sig, const siginfo_t* info, void* context)
{
    CrashText text(gRecord, sizeof gRecord);
    PutHead(text);
    text.Put("崩溃：");
    text.Put(SignalName(sig));
    // SIGABRT is sent, not caused by an address.
    if (sig != SIGABRT && info) {
        text.Put("，地址 ");
        text.PutHex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    text.Put("，线程 ");
    text.PutDecimal(uint64_t(ThreadId()));
    PutBacktrace(text, FaultAddressOfCode(context));
    WriteToEveryLog(text.Finish());
}

// The default action of sig, now: the process ends as it would have
// without the library (exit status, core dump).
void DieByDefault(int sig)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    // Still here (the signal is blocked by the host's mask of a handler
    // above us): returning re-runs the fault or lets abort() raise again.
}

void OnRecordTimeout(int)
{
    DieByDefault(gDyingSignal.load());
}

// A record that takes longer than kRecordSeconds ends the process by its
// own signal. SIGALRM is unblocked in case the host blocks it.
void StartRecordTimeout(int sig)
{
    gDyingSignal.store(sig);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnRecordTimeout;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &gPreviousAlarm);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    alarm(kRecordSeconds);
}

void StopRecordTimeout()
{
    alarm(0);
    sigaction(SIGALRM, &gPreviousAlarm, nullptr);
}

// The host's handler that was there before ours, if it had one, then the
// default action.
void ChainAndDie(int sig, siginfo_t* info, void* context)
{
    const int index = SignalIndex(sig);
    if (index >= 0) {
        const struct sigaction& previous = gPrevious[index];
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            if (previous.sa_flags & SA_SIGINFO)
                previous.sa_sigaction(sig, info, context);
            else
                previous.sa_handler(sig);
        }
    }
    DieByDefault(sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context)
{
    const pid_t self = ThreadId();
    pid_t recording = 0;
    if (gRecordingThread.compare_exchange_strong(recording, self)) {
        if (!(sig == SIGABRT && gTerminateRecorded.load())) {
            StartRecordTimeout(sig);
            WriteSignalRecord(sig, info, context);
            StopRecordTimeout();
        }
        ChainAndDie(sig, info, context);
        return;
    }
    if (recording == self) {
        // A fault while this thread records or chains: no second try.
        DieByDefault(sig);
        return;
    }
    // Another thread is recording and will end the process, within its
    // time limit.
    for (;;)
        pause();
}

// "std::runtime_error" for the exception in flight, demangled. Not in a
// signal handler: an uncaught exception leaves the heap usable.
void PutExceptionType(CrashText& text)
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return;
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    text.Put(" ");
    text.PutText(status == 0 && name ? name : type->name());
    free(name);
}

void WriteTerminateRecord()
{
    CrashText text(gRecord, sizeof gRecord);
    PutHead(text);
    const std::exception_ptr exception = std::current_exception();
    if (exception) {
        text.Put("崩溃：未捕获的异常");
        PutExceptionType(text);
        // The one place the library catches: what() is only reached
        // through the exception itself.
        try {
            std::rethrow_exception(exception);
        } catch (const std::exception& e) {
            text.Put("：");
            text.PutText(e.what(), 4096);
        } catch (...) {
        }
    } else {
        text.Put("崩溃：std::terminate");
    }
    text.Put("，线程 ");
    text.PutDecimal(uint64_t(ThreadId()));
    PutBacktrace(text, nullptr);
    WriteToEveryLog(text.Finish());
}

[[noreturn]] void OnTerminate()
{
    pid_t recording = 0;
    if (gRecordingThread.compare_exchange_strong(recording, ThreadId())) {
        StartRecordTimeout(SIGABRT);
        WriteTerminateRecord();
        StopRecordTimeout();
        gTerminateRecorded.store(true);
        // The abort below records nothing more and chains as any other.
        gRecordingThread.store(0);
    }
    if (gPreviousTerminate)
        gPreviousTerminate();
    std::abort();
}

// A thread's own alternate signal stack with a guard page below it, made
// when the thread has none; given back when the thread ends.
class AltStack {
public:
    void Prepare()
    {
        stack_t current;
        if (m_pMapping || sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        void* mapping = mmap(nullptr, kAltStackBytes + page, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED)
            return;
        mprotect(mapping, page, PROT_NONE);
        stack_t stack;
        stack.ss_sp = static_cast<char*>(mapping) + page;
        stack.ss_size = kAltStackBytes;
        stack.ss_flags = 0;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(mapping, kAltStackBytes + page);
            return;
        }
        m_pMapping = mapping;
        m_nMappedBytes = kAltStackBytes + page;
    }
    ~AltStack()
    {
        if (!m_pMapping)
            return;
        stack_t off;
        memset(&off, 0, sizeof off);
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(m_pMapping, m_nMappedBytes);
    }

private:
    void* m_pMapping = nullptr;
    size_t m_nMappedBytes = 0;
};

void Install()
{
    // backtrace() loads the unwinder at its first call, which allocates:
    // done now, never in a handler.
    void* frames[2];
    backtrace(frames, 2);
    const ssize_t n = readlink("/proc/self/exe", gExePath, sizeof gExePath - 1);
    gExePath[n > 0 ? n : 0] = '\0';
    Dl_info own;
    if (dladdr(reinterpret_cast<void*>(&OnFatalSignal), &own) != 0)
        gOwnBase = own.dli_fbase;
    gFileMode = GetTreeModes().fileMode;
    gInstalled = true;
    NoteCrashRecordClock(CurrentMSecsSinceEpoch());
    PrepareCrashRecordStack();

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &action, &gPrevious[i]);
    gPreviousTerminate = std::set_terminate(OnTerminate);
}

} // namespace

void InstallCrashRecordIfAsked()
{
    const QByteArray value = qgetenv("RVQLOG_CRASH_RECORD");
    if (value.isEmpty() || value == "0")
        return;
    if (value != "1") {
        Diagnose("崩溃记录设置无效：", QString::fromLocal8Bit(value));
        return;
    }
    Install();
}

void RemoveCrashRecord()
{
    if (!gInstalled)
        return;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current;
        if (sigaction(kSignals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO)
            && current.sa_sigaction == OnFatalSignal)
            sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    if (std::get_terminate() == OnTerminate)
        std::set_terminate(gPreviousTerminate);
    gLogCount.store(0);
    gInstalled = false;
}

void AddCrashRecordLog(const QString& strLogRoot, const QString& strLogName, qint64 nNow)
{
    if (!gInstalled || strLogRoot.isEmpty() || !NameMakesFiles(strLogName))
        return;
    NoteCrashRecordClock(nNow);
    const int count = gLogCount.load(std::memory_order_relaxed);
    if (count >= kMaxLogs)
        return;
    const QByteArray path = QFile::encodeName(RootFilePath(strLogRoot, strLogName,
                                                           QStringLiteral("Error"), QString()));
    if (path.size() >= PATH_MAX)
        return;
    memcpy(gLogPaths[count], path.constData(), size_t(path.size()) + 1);
    gLogCount.store(count + 1, std::memory_order_release);
}

void NoteCrashRecordClock(qint64 nNow)
{
    if (!gInstalled)
        return;
    const time_t now = time_t(nNow / 1000);
    struct tm local;
    if (localtime_r(&now, &local))
        gUtcOffsetSecs.store(local.tm_gmtoff, std::memory_order_relaxed);
}

void PrepareCrashRecordStack()
{
    if (!gInstalled)
        return;
    static thread_local AltStack stack;
    stack.Prepare();
}

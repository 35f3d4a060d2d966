// A host that interrupts its own records in the middle of their write(2),
// through the write seam: a signal whose handler forks or logs, or a
// cancellation of the writing thread. It prints what it saw and exits 0;
// a hang is the failure the test looks for.
//
//   interrupthost fork-in-record BASE      a handler forks inside WriteLog
//   interrupthost fork-in-filelog BASE     a handler forks inside WriteFileLog
//   interrupthost log-in-record BASE       a handler logs inside WriteLog
//   interrupthost cancel-deferred BASE     pthread_cancel during a write(2)
//   interrupthost cancel-async BASE        the same, asynchronous cancellation
//   interrupthost cancel-deferred-retry BASE, cancel-async-retry BASE
//                                          the same, and that write(2) is
//                                          interrupted: the line is tried
//                                          again, through a cancellation point
#include "rvqlog.h"
#include "writeseam.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

const char* const kMarker = "INTERRUPTED HERE";

std::string gDirect;         // the direct file log's path
std::atomic<int> gChild{-1}; // the forked child's wait status

// In the child: one record to a log the parent's thread was not inside
// and one to the log (or direct file) it was inside. The exit code says
// what the second returned (WriteFileLog: 0, not written).
void ForkFromHandler(int)
{
    const pid_t pid = fork();
    if (pid == 0) {
        WriteLog("Other", 0, "the child's record");
        const int rc = gDirect.empty() ? WriteLog("Main", 0, "the child's record in Main")
                                       : WriteFileLog(gDirect.c_str(), "the child's direct record");
        _exit(10 + rc);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        gChild = status;
}

void LogFromHandler(int)
{
    WriteLog("Main", 0, "the handler's record");
}

ssize_t RaiseThenWrite(int fd, const void* buf, size_t count)
{
    raise(SIGUSR1);
    return RealWrite(fd, buf, count);
}

int Interrupt(const std::string& scenario)
{
    signal(SIGUSR1, scenario == "log-in-record" ? LogFromHandler : ForkFromHandler);
    ArmWriteSeam(kMarker, RaiseThenWrite);
    const int rc = scenario == "fork-in-filelog" ? WriteFileLog(gDirect.c_str(), kMarker)
                                                 : WriteLog("Main", 0, kMarker);
    WriteLog("Main", 0, "after the handler");
    WriteLog("Other", 0, "after the handler");
    if (scenario != "log-in-record") {
        const int status = gChild.load();
        std::printf("child=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    std::printf("rc=%d\n", rc);
    return 0;
}

// The cancelled thread's write: it tells the main thread it is inside,
// then waits there for the cancel (where an asynchronous one would act at
// once). Then it writes, or (retry) fails as interrupted by a signal, so
// that the library tries the line again through the C library's write(),
// a cancellation point with the cancel pending.
std::atomic<bool> gInside{false};
std::atomic<bool> gCancelSent{false};
bool gAsync = false;
bool gInterrupted = false;

ssize_t WaitForCancelThenWrite(int fd, const void* buf, size_t count)
{
    gInside = true;
    while (!gCancelSent.load()) {
    }
    if (gInterrupted) {
        errno = EINTR;
        return -1;
    }
    return RealWrite(fd, buf, count);
}

// AddressSanitizer leaves the frames a cancel unwound marked as out of
// scope, and then trips over them in its own teardown of the thread; as
// the thread ends, its stack is clean again.
void UnmarkStack(void*)
{
#if defined(__SANITIZE_ADDRESS__)
    pthread_attr_t attr;
    void* stack = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &stack, &size);
        __asan_unpoison_memory_region(stack, size);
        pthread_attr_destroy(&attr);
    }
#endif
}

void* CancelledWriter(void*)
{
    pthread_cleanup_push(UnmarkStack, nullptr);
    pthread_setcanceltype(gAsync ? PTHREAD_CANCEL_ASYNCHRONOUS : PTHREAD_CANCEL_DEFERRED, nullptr);
    WriteLog("Main", 0, kMarker);
    for (;;) {
        pthread_testcancel();
        usleep(1000);
    }
    pthread_cleanup_pop(0);
    return nullptr;
}

void* OtherWriter(void*)
{
    WriteLog("Main", 0, "another thread after the cancel");
    WriteFileLog(gDirect.c_str(), "another thread after the cancel");
    return nullptr;
}

int Cancel(bool async, bool interrupted)
{
    gAsync = async;
    gInterrupted = interrupted;
    ArmWriteSeam(kMarker, WaitForCancelThenWrite);
    pthread_t writer;
    pthread_create(&writer, nullptr, CancelledWriter, nullptr);
    while (!gInside.load())
        usleep(100);
    pthread_cancel(writer);
    gCancelSent = true;
    // Ended by the cancel, never by returning (the thread loops for ever).
    // With asynchronous cancellation glibc leaves the result null when the
    // cancel acts as the call enables cancellation again.
    std::printf("ended=%d\n", pthread_join(writer, nullptr) == 0 ? 1 : 0);
    WriteLog("Main", 0, "the main thread after the cancel");
    pthread_t other;
    pthread_create(&other, nullptr, OtherWriter, nullptr);
    pthread_join(other, nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCENARIO BASE\n", argv[0]);
        return 2;
    }
    const std::string scenario = argv[1];
    const std::string base = argv[2];
    InitialAndLogPath("Main", 0, base.c_str());
    Initial("Other");
    WriteLog("Main", 0, "before");
    WriteLog("Other", 0, "before");
    if (scenario == "fork-in-filelog")
        gDirect = base + "/direct.log";
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (scenario.rfind("cancel-", 0) == 0) {
        gDirect = base + "/direct.log";
        return Cancel(scenario.rfind("cancel-async", 0) == 0,
                      scenario.size() > 6 && scenario.compare(scenario.size() - 6, 6, "-retry") == 0);
    }
    return Interrupt(scenario);
}

// A host that returns from main while its threads are still calling the
// library: two register new names (a few dozen, then over again) and
// write to each, four write to one
// log, two append to a file through the direct file log. main returns
// (exit code 0) once every thread has made some calls; the threads go on
// calling through the library's exit.
//
//   exithost BASE
#include "rvqlog.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kThreads = 8;
constexpr int kCallsBeforeExit = 20;
constexpr int kNamesPerRegistrar = 40;

std::atomic<int> g_threadsBusy{0};

// Counts this thread as busy once it has made kCallsBeforeExit calls.
void Called(int& calls)
{
    if (++calls == kCallsBeforeExit)
        g_threadsBusy.fetch_add(1);
}

void Registrar(int thread)
{
    int calls = 0;
    for (int i = 0;; ++i) {
        const std::string name
            = "Late" + std::to_string(thread) + "_" + std::to_string(i % kNamesPerRegistrar);
        InitialEx(name.c_str(), i % 2);
        WriteLog(name.c_str(), i % 7, "a record to a new name");
        Called(calls);
    }
}

void Writer()
{
    int calls = 0;
    for (int i = 0;; ++i) {
        WriteLog("Main", i % 7, "a record while the host exits");
        Called(calls);
    }
}

void FileLogger(const std::string& path)
{
    int calls = 0;
    for (;;) {
        WriteFileLog(path.c_str(), "a direct record while the host exits");
        Called(calls);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BASE\n", argv[0]);
        return 2;
    }
    const std::string base = argv[1];
    InitialAndLogPath("Main", 0, base.c_str());
    const std::string direct = base + "/direct.log";
    for (int t = 0; t < 2; ++t)
        std::thread(Registrar, t).detach();
    for (int t = 0; t < 4; ++t)
        std::thread(Writer).detach();
    for (int t = 0; t < 2; ++t)
        std::thread(FileLogger, direct).detach();
    while (g_threadsBusy.load() < kThreads)
        std::this_thread::yield();
    return 0;
}

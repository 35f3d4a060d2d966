// What a record, a registration and fork() cost while the disk caps walk a
// tree of 300,000 files, beside the same calls with the caps off. The caps
// are checked once a second (HeartSecond=1) and set so high that nothing is
// deleted, so every check walks the whole tree again. Each repetition runs
// both phases, the caps off first; the ratios are those of the medians.
#include "runs.h"

#include "benchlines.h"
#include "resultstable.h"
#include "timedrun.h"

#include "rvqlog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTreeFiles = 300000;
constexpr auto kPhase = std::chrono::seconds(3);
// A record every 100 µs: the walk's thread has a core beside the writer.
constexpr auto kRecordPace = std::chrono::microseconds(100);
// A registration and a fork() every 50 ms.
constexpr int kRecordsPerSample = 500;
const char* const kLogName = "CapsWalk";

// The tree: one old date directory of empty files; empty, so that no cap
// is reached and every walk reads all of it.
bool MakeTree(const std::string& logRoot)
{
    const std::string day = logRoot + "2000-01-01";
    ::mkdir(day.c_str(), 0777);
    const int dirFd = ::open(day.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    bool ok = true;
    for (int i = 0; i < kTreeFiles && ok; ++i) {
        const std::string name = "f" + std::to_string(i) + ".log";
        const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        ok = fd >= 0 && ::close(fd) == 0;
    }
    ::close(dirFd);
    return ok;
}

// Debug.ini with the caps on or off, taken by the next record once a
// HeartSecond has passed.
bool SetCaps(const BenchDirs& dirs, bool on)
{
    const std::string ini = std::string("[system]\nDebug=1\nMergeDebugLog=0\nHeartSecond=1\n")
        + (on ? "LogMaxMB=1000000\n" : "");
    if (!WriteText(dirs.base + "/Debug.ini", ini))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    WriteLog(kLogName, ELT_Log_ALL, std::string(kRecordText).c_str());
    return true;
}

// True while the library's upkeep thread runs (a walk is under way).
bool WalkUnderWay()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string comm = std::string("/proc/self/task/") + e->d_name + "/comm";
        char name[32] = {};
        const int fd = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t n = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (n > 0 && std::string(name, size_t(n)) == "rvqlog-upkeep\n")
            found = true;
    }
    ::closedir(tasks);
    return found;
}

struct Phase {
    std::vector<double> recordNs;
    std::vector<double> registrationNs;
    std::vector<double> forkNs;
    long records = 0;
    int samplesWhileWalking = 0;
    int samples = 0;
};

Phase RunPhase(int rep, bool caps)
{
    Phase phase;
    const std::string text(kRecordText);
    const auto end = std::chrono::steady_clock::now() + kPhase;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_until(next);
        next += kRecordPace;
        const int64_t start = NowNs();
        WriteLog(kLogName, ELT_Log_ALL, text.c_str());
        phase.recordNs.push_back(double(NowNs() - start));
        ++phase.records;
        if (phase.records % kRecordsPerSample != 0)
            continue;
        ++phase.samples;
        phase.samplesWhileWalking += WalkUnderWay() ? 1 : 0;
        const std::string name = std::string("CapsReg") + (caps ? "On" : "Off") + std::to_string(rep) + "_"
            + std::to_string(phase.samples);
        int64_t t = NowNs();
        InitialEx(name.c_str(), 0);
        phase.registrationNs.push_back(double(NowNs() - t));
        t = NowNs();
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        phase.forkNs.push_back(double(NowNs() - t));
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
    return phase;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size())));
    return values[at];
}

double Max(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct Figures {
    std::vector<double> p99;
    std::vector<double> max;
};

void PrintRow(const char* call, const Figures& off, const Figures& on)
{
    const double p99Off = Median(off.p99) / 1000, p99On = Median(on.p99) / 1000;
    const double maxOff = Median(off.max) / 1000, maxOn = Median(on.max) / 1000;
    std::printf("| %s | %.1f | %.1f | %.2f× | %.1f | %.1f | %.2f× |\n", call, p99Off, p99On,
                p99Off > 0 ? p99On / p99Off : 0, maxOff, maxOn, maxOff > 0 ? maxOn / maxOff : 0);
}

} // namespace

int RunCapsWalk(const BenchDirs& dirs, int reps)
{
    if (!MakeTree(dirs.logRoot)) {
        std::fprintf(stderr, "cannot make the tree of %d files\n", kTreeFiles);
        return 1;
    }
    InitialEx(kLogName, 0);
    Figures record[2], registration[2], forks[2];
    long records = 0;
    int samplesWhileWalking = 0, samplesWithCaps = 0;
    for (int rep = 0; rep < reps; ++rep) {
        for (int caps = 0; caps < 2; ++caps) {
            if (!SetCaps(dirs, caps == 1))
                return 1;
            records += 1;
            const Phase phase = RunPhase(rep, caps == 1);
            records += phase.records;
            record[caps].p99.push_back(Percentile(phase.recordNs, 0.99));
            record[caps].max.push_back(Max(phase.recordNs));
            registration[caps].p99.push_back(Percentile(phase.registrationNs, 0.99));
            registration[caps].max.push_back(Max(phase.registrationNs));
            forks[caps].p99.push_back(Percentile(phase.forkNs, 0.99));
            forks[caps].max.push_back(Max(phase.forkNs));
            if (caps == 1) {
                samplesWhileWalking += phase.samplesWhileWalking;
                samplesWithCaps += phase.samples;
            }
        }
    }
    SetCaps(dirs, false);
    records += 1;

    std::printf("| Call, while the caps walk %d files (each phase %lld s, %d repetitions) | Caps off p99 µs "
                "| Walking p99 µs | Ratio | Caps off max µs | Walking max µs | Ratio |\n",
                kTreeFiles, static_cast<long long>(kPhase.count()), reps);
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    PrintRow("WriteLog, one record every 100 µs", record[0], record[1]);
    PrintRow("InitialEx of a new name, every 50 ms", registration[0], registration[1]);
    PrintRow("fork() in the parent, every 50 ms", forks[0], forks[1]);
    std::printf("\nA walk was under way at %d of the %d registrations and forks with the caps on.\n",
                samplesWhileWalking, samplesWithCaps);

    const Found found = TallyFiles(FilesNamed(dirs.logRoot, 1, kLogName, ".log"), kUnmarkedPrefix);
    if (found.badLines > 0 || found.records != records) {
        std::fprintf(stderr, "caps walk run: %ld records on disk of %ld written, %ld bad lines (%s)\n",
                     found.records, records, found.badLines, found.firstBad.c_str());
        return 1;
    }
    // The walks must have run beside the calls, or the table says nothing.
    return samplesWhileWalking > 0 ? 0 : 1;
}

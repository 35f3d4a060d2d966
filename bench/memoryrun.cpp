// Heap allocations per record and peak memory while one log takes many
// records: neither may grow with the number of records.
#include "runs.h"

#include "alloccount.h"
#include "benchlines.h"
#include "timedrun.h"

#include "rvqlog.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// A "VmRSS:"-style line of /proc/self/status, in KiB.
long StatusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t keyLen = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLen, key) == 0)
            return std::stol(line.substr(keyLen + 1));
    }
    return -1;
}

struct Sample {
    long records;
    long rssKiB;
    long hwmKiB;
    // Reading /proc allocates too: the count is taken on both sides of it.
    uint64_t allocationsBefore;
    uint64_t allocationsAfter;
};

Sample Take(long records)
{
    Sample s;
    s.records = records;
    s.allocationsBefore = HeapAllocations();
    s.rssKiB = StatusKiB("VmRSS");
    s.hwmKiB = StatusKiB("VmHWM");
    s.allocationsAfter = HeapAllocations();
    return s;
}

} // namespace

int RunMemory(const BenchDirs& dirs, long records)
{
    const char* name = "Memory";
    InitialEx(name, 0);
    const std::string text(kRecordText);
    // The first record opens the file; what follows is the steady state.
    WriteLog(name, ELT_Log_ALL, text.c_str());
    std::vector<Sample> samples;
    samples.reserve(4); // no allocation of ours inside the measured spans
    samples.push_back(Take(1));
    long written = 1;
    const int64_t start = NowNs();
    for (long checkpoint : {records / 100, records / 10, records}) {
        for (; written < checkpoint; ++written)
            WriteLog(name, ELT_Log_ALL, text.c_str());
        samples.push_back(Take(written));
    }
    const double ns = double(NowNs() - start) / double(written - 1);

    std::printf("| Records written | VmRSS KiB | VmHWM KiB | Heap allocations since the line above | per record |\n");
    std::printf("|---:|---:|---:|---:|---:|\n");
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        if (i == 0) {
            std::printf("| %ld | %ld | %ld | | |\n", s.records, s.rssKiB, s.hwmKiB);
            continue;
        }
        const uint64_t allocs = s.allocationsBefore - samples[i - 1].allocationsAfter;
        const long span = s.records - samples[i - 1].records;
        std::printf("| %ld | %ld | %ld | %llu | %.6f |\n", s.records, s.rssKiB, s.hwmKiB,
                    (unsigned long long)allocs, double(allocs) / double(span));
    }
    std::printf("\n%ld records of WriteLog type 0 at %.0f ns/record, 10 MiB archive steps included.\n",
                written, ns);

    std::string why;
    const Found found = TallyFiles(FilesNamed(dirs.logRoot, 1, name, ".log"), kUnmarkedPrefix);
    const bool ok = Matches(found, Expected{kUnmarkedPrefix, written, 1}, &why);
    if (ok)
        std::printf("On disk: %ld records whole in %ld files.\n", found.records, found.files);
    else
        std::printf("On disk: **FAILED**: %s\n", why.c_str());
    std::fflush(stdout);
    return ok ? 0 : 1;
}

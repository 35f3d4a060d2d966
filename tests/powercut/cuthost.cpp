// The host whose machine loses power: linked to the library, it writes
// without pause until it is killed.
//
//   cuthost BASE THREADS NAMES COUNTS PADDING
//
// Registers NAMES logs ("Main" for one, else "N0", "N1", ...) with BASE as
// base directory, then THREADS threads write records "t<T> r<R> " plus
// PADDING "x" to log T % NAMES; every eighth record (R % 8 == 0) is an
// error record, which goes to the log's error file too. After each call
// returns, the thread's count of returned calls is stored in the shared
// file COUNTS (one int64 per thread), so a test that reads the counts knows
// which records had returned by then.
#include "rvqlog.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: cuthost BASE THREADS NAMES COUNTS PADDING\n");
        return 2;
    }
    const int threads = std::atoi(argv[2]);
    const int names = std::atoi(argv[3]);
    const std::string padding(size_t(std::atoi(argv[5])), 'x');
    const int fd = ::open(argv[4], O_RDWR | O_CREAT | O_TRUNC, 0644);
    const size_t bytes = sizeof(std::int64_t) * size_t(threads);
    if (fd < 0 || ::ftruncate(fd, off_t(bytes)) != 0)
        return 1;
    auto* counts = static_cast<std::atomic<std::int64_t>*>(
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (counts == MAP_FAILED)
        return 1;

    std::vector<std::string> logNames;
    for (int n = 0; n < names; ++n) {
        logNames.push_back(names == 1 ? std::string("Main") : "N" + std::to_string(n));
        InitialAndLogPath(logNames.back().c_str(), 0, argv[1]);
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            const char* name = logNames[size_t(t % names)].c_str();
            for (std::int64_t r = 0;; ++r) {
                const std::string text = "t" + std::to_string(t) + " r" + std::to_string(r) + " "
                    + padding;
                WriteLog(name, r % 8 == 0 ? ELT_Log_Error : ELT_Log_ALL, text.c_str());
                counts[t].store(r + 1, std::memory_order_release);
            }
        });
    }
    for (std::thread& thread : pool)
        thread.join();
    return 0;
}

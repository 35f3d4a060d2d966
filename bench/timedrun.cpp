/*
 * Measures what a record costs under concurrency: the workers wait on a flag until all are
 * running, so that creating them stays outside the time taken.
 */
#include "timedrun.h"

#include <atomic>
#include <thread>
#include <time.h>
#include <vector>

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double NsPerRecord(int threads, long perThread, const std::function<void(int, long)>& body)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&, i] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            body(i, perThread);
        });
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    // Read before the release; otherwise a worker could write records before the clock starts.
    const int64_t start = NowNs();
    go.store(true, std::memory_order_release);
    for (std::thread& t : pool)
        t.join();
    const int64_t elapsed = NowNs() - start;
    return double(elapsed) / double(threads * perThread);
}

// Wall-clock timing of a batch of records written by one or more threads.
#ifndef RVQLOG_BENCH_TIMEDRUN_H
#define RVQLOG_BENCH_TIMEDRUN_H

#include <cstdint>
#include <functional>

// Monotonic nanoseconds.
int64_t NowNs();

// Starts `threads` threads, releases them at once and lets each call
// body(threadIndex, perThread), which writes perThread records. Returns the
// wall time from the release to the end of the last thread, divided by all
// records: the cost of a record at that concurrency.
double NsPerRecord(int threads, long perThread, const std::function<void(int, long)>& body);

#endif // RVQLOG_BENCH_TIMEDRUN_H

// The benchmark's three runs; each prints its own table.
#ifndef RVQLOG_BENCH_RUNS_H
#define RVQLOG_BENCH_RUNS_H

#include "tablerows.h"

#include <string>

// Which rows of the table run: all by default.
struct RowFilter {
    std::string writer; // rows whose writer contains this, and their baselines
    int threads = 0;    // 1, 4 or 16; 0 all
};

// The speed table: every row at 1, 4 and 16 threads, `reps` repetitions.
// Returns 0 when every row's records were found on disk, whole.
int RunTable(const BenchDirs& dirs, int reps, long perRep, long perRepOpenClose, bool header,
             const RowFilter& filter);

// Heap allocations per record and peak memory over `records` records.
int RunMemory(const BenchDirs& dirs, long records);

// The cost of a record that finds its file at 10 MiB and archives it.
int RunArchive(const BenchDirs& dirs, int samples);

// The durable modes beside raw write(2)+fdatasync and SQLite, and the
// window beside the mode off (durablerun.cpp).
int RunDurable(const BenchDirs& dirs, int reps);

// A record, a registration and fork() while the disk caps walk a tree of
// 300,000 files, beside the same with the caps off (capswalkrun.cpp).
int RunCapsWalk(const BenchDirs& dirs, int reps);

// Writes `records` records of each row whose writer contains filter.writer
// from one thread inside CountedRecords, for callgrind to count.
int RunInstructions(const BenchDirs& dirs, long records, const RowFilter& filter);

#endif // RVQLOG_BENCH_RUNS_H

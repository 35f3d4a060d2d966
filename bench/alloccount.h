// Counts heap allocations of the whole process: malloc, calloc, realloc
// and the aligned forms (operator new and Qt's containers end up there).
#ifndef RVQLOG_BENCH_ALLOCCOUNT_H
#define RVQLOG_BENCH_ALLOCCOUNT_H

#include <cstdint>

// Allocations made since the process started.
uint64_t HeapAllocations();

#endif // RVQLOG_BENCH_ALLOCCOUNT_H

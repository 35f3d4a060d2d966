// Constants shared by the library's sources.
#ifndef RVQLOG_P_H
#define RVQLOG_P_H

#include <QtGlobal>

#include <cstddef>

// A file whose size reaches this is archived, replaced or emptied before
// the next record is written to it.
const long gFileMaxSize = 10485760;
// Interval of the configuration refresh and of the file-existence test.
const long gLogHeartSecond = 120;
const qint64 gLogHeartMSecs = qint64(gLogHeartSecond) * 1000;

// The size of a cache line: data that different threads write is kept a
// line apart, so that one thread's stores never take another's line away.
constexpr std::size_t kCacheLine = 64;

#endif // RVQLOG_P_H

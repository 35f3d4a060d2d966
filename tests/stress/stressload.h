// The workload of the load test, shared by the host that writes it and the
// test that checks every line of it afterwards.
//
// Each writer thread t of process p writes records s = 0, 1, ... to the log
// LogOf(t, s) with the type TypeOf(s); the text names the log, the process,
// the thread and the sequence number, so that every line can be traced back
// to one call and checked byte for byte:
//   "Server0|p1|t07|s0000042|" + filler
#ifndef RVQLOG_TESTS_STRESSLOAD_H
#define RVQLOG_TESTS_STRESSLOAD_H

#include <cstdio>
#include <string>

namespace stress {

constexpr int kWriterThreads = 16;
constexpr int kFileLogThreads = 2;
constexpr int kRecordsPerThread = 100000;
constexpr int kFileRecordsPerThread = 20000;
constexpr int kTypes = 7; // ELT_Log_ALL .. ELT_Log_Common

struct LogSpec {
    const char* name;
    int nServerLog;
};
constexpr LogSpec kLogs[] = {
    { "Local0", 0 },
    { "Local1", 0 },
    { "Server0", 1 },
    { "Server1", 1 },
};
constexpr int kLogCount = int(sizeof(kLogs) / sizeof(kLogs[0]));

// Names registered while the writers run; nothing is ever written to them.
constexpr int kLateNames = 8;

// The Debug.ini of the load: debug records on, in a file of their own.
constexpr const char* kDebugIni = "[system]\nDebug=1\nMergeDebugLog=0\nLocalIP=10.0.0.1\n";
constexpr const char* kLocalIP = "10.0.0.1";

// Direct file log records of every process go to this file below the base.
constexpr const char* kSharedFile = "direct/shared.log";

// Seven consecutive records share a log and cover the seven types; each
// thread starts at another log.
inline int LogOf(int thread, int seq)
{
    return (thread + seq / kTypes) % kLogCount;
}

inline int TypeOf(int seq)
{
    return seq % kTypes;
}

// Variable length, with multi-byte UTF-8 in it.
inline std::string Filler(int seq)
{
    std::string s;
    for (int i = 0; i < seq % 4; ++i)
        s += "负载";
    s.append(size_t(seq % 13), 'x');
    return s;
}

// The text of record seq of thread thread in process process, written to
// the log called log ("file" for the direct file log).
inline std::string Payload(const std::string& log, int process, int thread, int seq)
{
    char head[48];
    std::snprintf(head, sizeof head, "|p%d|t%02d|s%07d|", process, thread, seq);
    return log + head + Filler(seq);
}

} // namespace stress

#endif // RVQLOG_TESTS_STRESSLOAD_H

// The workload of the load test, shared by the host that writes it and the
// test that checks every line of it afterwards.
//
// Each writer thread t of process p writes records s = 0, 1, ... to the log
// LogOf(t, s, logs) with the type TypeOf(s); the text names the log, the
// process, the thread and the sequence number, so that every line can be
// traced back to one call and checked byte for byte:
//   "Server0|p1|t07|s0000042|" + filler
// Children forked while the threads write each write record s = (child
// number) in the same way, in two thread slots of their own: one WriteLog
// record and one direct file log record.
#ifndef RVQLOG_TESTS_STRESSLOAD_H
#define RVQLOG_TESTS_STRESSLOAD_H

#include <algorithm>
#include <cstdio>
#include <string>

namespace stress {

constexpr int kWriterThreads = 16;
constexpr int kFileLogThreads = 2;
constexpr int kRecordsPerThread = 100000;
constexpr int kFileRecordsPerThread = 20000;
constexpr int kTypes = 7; // ELT_Log_ALL .. ELT_Log_Common

// The thread slots of the forked children's records, after the threads'.
constexpr int kForkSlot = kWriterThreads + kFileLogThreads;
constexpr int kForkFileSlot = kForkSlot + 1;
constexpr int kThreadSlots = kForkFileSlot + 1;

// The logs written: the first four are registered before the threads
// start; a run with more names has the writers register the others as
// they first write to them.
constexpr int kFewLogs = 4;
constexpr int kManyLogs = 32;

struct LogSpec {
    std::string name;
    int nServerLog;
};

// Local0, Local1, Server0, Server1, then Local2, Server2, Local3, ...
inline LogSpec LogAt(int i)
{
    static const LogSpec few[kFewLogs] = {
        { "Local0", 0 }, { "Local1", 0 }, { "Server0", 1 }, { "Server1", 1 } };
    if (i < kFewLogs)
        return few[i];
    const int server = i % 2;
    return { (server ? "Server" : "Local") + std::to_string(i / 2), server };
}

// What one run of a host does. A run with more than kFewLogs names also
// registers names and rewrites Debug.ini while the threads write.
struct Workload {
    int processes = 1;
    int records = 0; // per writer thread
    int fileRecords = 0; // per direct file log thread
    int logs = kFewLogs;
    int forks = 0; // children each process forks while it writes

    bool Churn() const { return logs > kFewLogs; }
    // Records of any one thread slot are numbered below this.
    int Stride() const { return std::max({ records, fileRecords, forks }); }
};

// Names registered while the writers run; nothing is ever written to them.
// A run with churn registers many more, from several threads.
constexpr int kLateNames = 8;
constexpr int kChurnRegistrars = 2;
constexpr int kChurnLateNames = 1000;

// The Debug.ini of the load: debug records on, in a file of their own.
constexpr const char* kDebugIni = "[system]\nDebug=1\nMergeDebugLog=0\nLocalIP=10.0.0.1\n";
constexpr const char* kLocalIP = "10.0.0.1";

// A run with churn rewrites Debug.ini with the address 10.0.0.N, N = 1..9,
// the rest unchanged, so that every record keeps its file.
inline std::string DebugIniWithAddress(int n)
{
    return "[system]\nDebug=1\nMergeDebugLog=0\nLocalIP=10.0.0." + std::to_string(n) + "\n";
}

// Direct file log records of every process go to this file below the base.
constexpr const char* kSharedFile = "direct/shared.log";

// Seven consecutive records share a log and cover the seven types; each
// thread starts at another log.
inline int LogOf(int thread, int seq, int logs)
{
    return (thread + seq / kTypes) % logs;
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

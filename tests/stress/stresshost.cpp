// The host of the load test: linked to the library, so that every run
// starts with the library's per-load state fresh (no base directory until
// the first registration names one).
//
//   stresshost BASE PROCESS RECORDS FILE_RECORDS LOGS FORKS
//
// Registers the first logs of stressload.h with BASE as base directory,
// then lets 16 writer threads write RECORDS records each over LOGS logs
// while two threads append FILE_RECORDS records each to
// BASE/direct/shared.log, one thread reads GetDebug and GetLocalIPFromIni,
// and one registers further names. All of them start together. With more
// than four logs the writers register the others as they first write to
// them, two threads register many more names, and one rewrites Debug.ini
// over and over with another LocalIP (run it under a fast clock, so that
// the library re-reads it). With FORKS > 0 one thread forks that many
// children, one after the other, while the others write (see forker.h).
// Prints the library's diagnostics as "diag:<message>" and at the end one
// line
//   "done written=N filelog=N filelog_failed=N queries=N query_mismatches=N
//    address_changes=N forks=N fork_hung=N fork_failed=N"
#include "forker.h"
#include "rvqlog.h"
#include "stressload.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_printMutex;

void PrintDiagnostic(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    const QByteArray text = msg.toUtf8();
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("diag:%s\n", text.constData());
}

// Holds every thread back until all exist, so that they start together.
class StartGate {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_open; });
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

struct Counters {
    std::atomic<long> written { 0 };
    std::atomic<long> filelog { 0 };
    std::atomic<long> filelogFailed { 0 };
    std::atomic<long> queries { 0 };
    std::atomic<long> queryMismatches { 0 };
    std::atomic<long> addressChanges { 0 };
    std::atomic<int> writersLeft { stress::kWriterThreads };
    // Writers that have written the seven records of their first log, so
    // that every channel of the first logs has its file open.
    std::atomic<int> writersWarm { 0 };
    ForkTally forks;
};

struct Run {
    std::string base;
    std::string sharedFile;
    int process;
    stress::Workload load;
};

void Writer(StartGate& gate, Counters& counters, const Run& run, int thread)
{
    gate.Wait();
    std::vector<bool> registered(size_t(run.load.logs), !run.load.Churn());
    for (int seq = 0; seq < run.load.records; ++seq) {
        const int index = stress::LogOf(thread, seq, run.load.logs);
        const stress::LogSpec log = stress::LogAt(index);
        if (!registered[size_t(index)]) {
            InitialEx(log.name.c_str(), log.nServerLog);
            registered[size_t(index)] = true;
        }
        const std::string text = stress::Payload(log.name, run.process, thread, seq);
        WriteLog(log.name.c_str(), stress::TypeOf(seq), text.c_str());
        counters.written.fetch_add(1, std::memory_order_relaxed);
        if (seq == stress::kTypes - 1)
            counters.writersWarm.fetch_add(1);
    }
    counters.writersLeft.fetch_sub(1);
}

void FileLogger(StartGate& gate, Counters& counters, const Run& run, int thread)
{
    gate.Wait();
    for (int seq = 0; seq < run.load.fileRecords; ++seq) {
        const std::string text = stress::Payload("file", run.process, thread, seq);
        if (WriteFileLog(run.sharedFile.c_str(), text.c_str()) == 1)
            counters.filelog.fetch_add(1, std::memory_order_relaxed);
        else
            counters.filelogFailed.fetch_add(1, std::memory_order_relaxed);
    }
}

// The address GetLocalIPFromIni gives is one the workload configures:
// the first one, or with churn any 10.0.0.N it writes.
bool ConfiguredAddress(const char* ip, bool churn)
{
    if (!churn)
        return std::strcmp(ip, stress::kLocalIP) == 0;
    return std::strlen(ip) == 8 && std::strncmp(ip, "10.0.0.", 7) == 0 && ip[7] >= '1'
        && ip[7] <= '9';
}

// Reads the two settings while the writers run; every answer must be a
// configured one. Counts how often the address changed: each change is a
// re-read of Debug.ini.
void Querier(StartGate& gate, Counters& counters, bool churn)
{
    gate.Wait();
    std::string last = stress::kLocalIP;
    while (counters.writersLeft.load() > 0) {
        char ip[16];
        char small[8];
        const bool ok = GetDebug() == 1 && GetLocalIPFromIni(ip, int(sizeof ip)) == 1
            && ConfiguredAddress(ip, churn) && GetLocalIPFromIni(small, int(sizeof small)) == -3;
        counters.queries.fetch_add(1, std::memory_order_relaxed);
        if (!ok)
            counters.queryMismatches.fetch_add(1, std::memory_order_relaxed);
        else if (last != ip) {
            last = ip;
            counters.addressChanges.fetch_add(1, std::memory_order_relaxed);
        }
        std::this_thread::yield();
    }
}

// Grows the registry while the writers walk it.
void Registrar(StartGate& gate, int registrar, int names)
{
    gate.Wait();
    for (int i = 0; i < names; ++i) {
        const std::string name = "Late" + std::to_string(registrar) + "_" + std::to_string(i);
        InitialEx(name.c_str(), i % 2);
        std::this_thread::yield();
    }
}

// Replaces Debug.ini (a new file renamed over it, so that no reading sees
// half of it) with the next address, paced by the writers' progress rather
// than by the clock, which runs fast.
void IniRewriter(StartGate& gate, Counters& counters, const Run& run)
{
    gate.Wait();
    const std::string ini = run.base + "/Debug.ini";
    const long step = long(stress::kWriterThreads) * run.load.records / 200 + 1;
    for (int n = 2; counters.writersLeft.load() > 0; n = n % 9 + 1) {
        {
            std::ofstream next(ini + ".new", std::ios::binary | std::ios::trunc);
            next << stress::DebugIniWithAddress(n);
        }
        std::rename((ini + ".new").c_str(), ini.c_str());
        const long until = counters.written.load() + step;
        while (counters.writersLeft.load() > 0 && counters.written.load() < until)
            std::this_thread::yield();
    }
}

// Forks the children once every writer is past its first records; each
// child writes one record to a busy log and one to the shared file right
// after the fork, then exits normally.
void ForkWhileWriting(StartGate& gate, Counters& counters, const Run& run)
{
    gate.Wait();
    while (counters.writersWarm.load() < stress::kWriterThreads && counters.writersLeft.load() > 0)
        std::this_thread::yield();
    counters.forks = ForkChildren(run.load.forks, [&run](int child) {
        const int index = stress::LogOf(stress::kForkSlot, child, run.load.logs);
        const stress::LogSpec log = stress::LogAt(index);
        const std::string text = stress::Payload(log.name, run.process, stress::kForkSlot, child);
        const std::string line = stress::Payload("file", run.process, stress::kForkFileSlot, child);
        return WriteLog(log.name.c_str(), stress::TypeOf(child), text.c_str()) == 1
            && WriteFileLog(run.sharedFile.c_str(), line.c_str()) == 1;
    });
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s BASE PROCESS RECORDS FILE_RECORDS LOGS FORKS\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qInstallMessageHandler(PrintDiagnostic);
    Run run;
    run.base = argv[1];
    run.sharedFile = run.base + "/" + stress::kSharedFile;
    run.process = std::atoi(argv[2]);
    run.load.records = std::atoi(argv[3]);
    run.load.fileRecords = std::atoi(argv[4]);
    run.load.logs = std::atoi(argv[5]);
    run.load.forks = std::atoi(argv[6]);
    const bool churn = run.load.Churn();

    // The first registration makes BASE the base directory and reads its
    // Debug.ini; the others only register.
    const stress::LogSpec first = stress::LogAt(0);
    InitialAndLogPath(first.name.c_str(), first.nServerLog, run.base.c_str());
    for (int i = 0; i < stress::kFewLogs; ++i)
        InitialEx(stress::LogAt(i).name.c_str(), stress::LogAt(i).nServerLog);

    StartGate gate;
    Counters counters;
    std::vector<std::thread> threads;
    for (int t = 0; t < stress::kWriterThreads; ++t)
        threads.emplace_back(Writer, std::ref(gate), std::ref(counters), std::cref(run), t);
    for (int t = 0; t < stress::kFileLogThreads; ++t) {
        threads.emplace_back(FileLogger, std::ref(gate), std::ref(counters), std::cref(run),
            stress::kWriterThreads + t);
    }
    threads.emplace_back(Querier, std::ref(gate), std::ref(counters), churn);
    const int registrars = churn ? stress::kChurnRegistrars : 1;
    const int lateNames = churn ? stress::kChurnLateNames : stress::kLateNames;
    for (int r = 0; r < registrars; ++r)
        threads.emplace_back(Registrar, std::ref(gate), r, lateNames);
    if (churn)
        threads.emplace_back(IniRewriter, std::ref(gate), std::ref(counters), std::cref(run));
    if (run.load.forks > 0)
        threads.emplace_back(ForkWhileWriting, std::ref(gate), std::ref(counters), std::cref(run));
    gate.Open();
    for (std::thread& t : threads)
        t.join();

    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("done written=%ld filelog=%ld filelog_failed=%ld queries=%ld query_mismatches=%ld "
                "address_changes=%ld forks=%d fork_hung=%d fork_failed=%d\n",
        counters.written.load(), counters.filelog.load(), counters.filelogFailed.load(),
        counters.queries.load(), counters.queryMismatches.load(), counters.addressChanges.load(),
        counters.forks.forked, counters.forks.hung, counters.forks.failed);
    return 0;
}

// The host of the load test: linked to the library, so that every run
// starts with the library's per-load state fresh (no base directory until
// the first registration names one).
//
//   stresshost BASE PROCESS RECORDS FILE_RECORDS
//
// Registers the logs of stressload.h with BASE as base directory, then
// lets 16 writer threads write RECORDS records each while two threads
// append FILE_RECORDS records each to BASE/direct/shared.log, one thread
// reads GetDebug and GetLocalIPFromIni, and one registers further names.
// All of them start together. Prints the library's diagnostics as
// "diag:<message>" and at the end one line
//   "done written=N filelog=N filelog_failed=N queries=N query_mismatches=N"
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
    std::atomic<int> writersLeft { stress::kWriterThreads };
};

void Writer(StartGate& gate, Counters& counters, int process, int thread, int records)
{
    gate.Wait();
    for (int seq = 0; seq < records; ++seq) {
        const char* log = stress::kLogs[stress::LogOf(thread, seq)].name;
        const std::string text = stress::Payload(log, process, thread, seq);
        WriteLog(log, stress::TypeOf(seq), text.c_str());
        counters.written.fetch_add(1, std::memory_order_relaxed);
    }
    counters.writersLeft.fetch_sub(1);
}

void FileLogger(StartGate& gate, Counters& counters, const std::string& path, int process,
    int thread, int records)
{
    gate.Wait();
    for (int seq = 0; seq < records; ++seq) {
        const std::string text = stress::Payload("file", process, thread, seq);
        if (WriteFileLog(path.c_str(), text.c_str()) == 1)
            counters.filelog.fetch_add(1, std::memory_order_relaxed);
        else
            counters.filelogFailed.fetch_add(1, std::memory_order_relaxed);
    }
}

// Reads the two settings without and with the registry lock while the
// writers hold it; every answer must be the configured one.
void Querier(StartGate& gate, Counters& counters)
{
    gate.Wait();
    while (counters.writersLeft.load() > 0) {
        char ip[16];
        char small[8];
        const bool ok = GetDebug() == 1 && GetLocalIPFromIni(ip, int(sizeof ip)) == 1
            && std::strcmp(ip, stress::kLocalIP) == 0
            && GetLocalIPFromIni(small, int(sizeof small)) == -3;
        counters.queries.fetch_add(1, std::memory_order_relaxed);
        if (!ok)
            counters.queryMismatches.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::yield();
    }
}

// Grows the registry while the writers walk it.
void Registrar(StartGate& gate)
{
    gate.Wait();
    for (int i = 0; i < stress::kLateNames; ++i) {
        const std::string name = "Late" + std::to_string(i);
        InitialEx(name.c_str(), i % 2);
        std::this_thread::yield();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BASE PROCESS RECORDS FILE_RECORDS\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qInstallMessageHandler(PrintDiagnostic);
    const std::string base = argv[1];
    const int process = std::atoi(argv[2]);
    const int records = std::atoi(argv[3]);
    const int fileRecords = std::atoi(argv[4]);

    // The first registration makes BASE the base directory and reads its
    // Debug.ini; the others only register.
    InitialAndLogPath(stress::kLogs[0].name, stress::kLogs[0].nServerLog, base.c_str());
    for (const stress::LogSpec& log : stress::kLogs)
        InitialEx(log.name, log.nServerLog);

    StartGate gate;
    Counters counters;
    std::vector<std::thread> threads;
    for (int t = 0; t < stress::kWriterThreads; ++t)
        threads.emplace_back(Writer, std::ref(gate), std::ref(counters), process, t, records);
    const std::string shared = base + "/" + stress::kSharedFile;
    for (int t = 0; t < stress::kFileLogThreads; ++t) {
        threads.emplace_back(FileLogger, std::ref(gate), std::ref(counters), shared, process,
            stress::kWriterThreads + t, fileRecords);
    }
    threads.emplace_back(Querier, std::ref(gate), std::ref(counters));
    threads.emplace_back(Registrar, std::ref(gate));
    gate.Open();
    for (std::thread& t : threads)
        t.join();

    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf(
        "done written=%ld filelog=%ld filelog_failed=%ld queries=%ld query_mismatches=%ld\n",
        counters.written.load(), counters.filelog.load(), counters.filelogFailed.load(),
        counters.queries.load(), counters.queryMismatches.load());
    return 0;
}

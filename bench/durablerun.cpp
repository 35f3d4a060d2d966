// The durable modes on the disk the benchmark's files are on: WriteLog with
// Durable=1 beside a raw write(2)+fdatasync per record (one shared file and
// a file per thread) and beside SQLite in WAL mode with synchronous=FULL, one
// INSERT per record; Durable=2 beside the mode off. The disk's own flush
// rate (an overwrite in place, synced) is the floor every synced row meets.
// As in the speed table, each row runs right after its baseline in every
// repetition and its ratio is taken to that run.
#include "runs.h"

#include "benchlines.h"
#include "resultstable.h"
#include "timedrun.h"

#include "rvqlog.h"
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

// Each thread's records per repetition: a synced record costs a
// millisecond or more.
constexpr long kSyncedPerThread = 300;
constexpr long kSyncedPerThreadMany = 150; // at 16 threads
constexpr long kWindowRecords = 200000;

long SyncedRecords(int threads)
{
    return threads * (threads >= 16 ? kSyncedPerThreadMany : kSyncedPerThread);
}

// Debug.ini with the mode, re-read at the next record once HeartSecond has
// passed: one record after the wait makes the library take it.
bool SetMode(const BenchDirs& dirs, int durable)
{
    const std::string ini = "[system]\nDebug=1\nMergeDebugLog=0\nHeartSecond=1\nDurable="
        + std::to_string(durable) + "\nDurableWindowMS=1000\n";
    if (!WriteText(dirs.base + "/Debug.ini", ini))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    WriteLog("BenchSetUp", ELT_Log_ALL, "mode");
    return true;
}

TableRow RawSyncedRow(const BenchDirs& dirs, int threads, bool perThread)
{
    const std::string stem = std::string(perThread ? "raw-sync-each-" : "raw-sync-")
        + std::to_string(threads) + "x";
    std::vector<std::string> paths;
    auto fds = std::make_shared<std::vector<int>>();
    for (int t = 0; t < (perThread ? threads : 1); ++t) {
        paths.push_back(dirs.plain + "/" + stem + std::to_string(t) + ".log");
        fds->push_back(::open(paths.back().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    }
    TableRow row;
    row.writer = perThread ? "raw write(2)+fdatasync, one file per thread" : "raw write(2)+fdatasync";
    row.threads = threads;
    row.isBaseline = true;
    row.perThread = perThread;
    row.perRep = SyncedRecords(threads);
    row.write = [fds](int, int thread, long count) {
        const int fd = (*fds)[size_t(thread) % fds->size()];
        for (long i = 0; i < count; ++i) {
            (void)!::write(fd, kRawLine.data(), kRawLine.size());
            ::fdatasync(fd);
        }
    };
    row.verify = VerifyRawFiles(paths);
    row.cleanUp = [fds, paths] {
        for (int fd : *fds)
            ::close(fd);
        for (const std::string& p : paths)
            ::unlink(p.c_str());
    };
    return row;
}

// What the disk's flush costs when no metadata changes: one line written
// over the same bytes and synced.
TableRow FlushFloorRow(const BenchDirs& dirs)
{
    const std::string path = dirs.plain + "/flush-floor.log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    (void)!::pwrite(fd, kRawLine.data(), kRawLine.size(), 0);
    ::fsync(fd);
    TableRow row;
    row.writer = "the disk's flush: 98 bytes over the same bytes + fdatasync";
    row.isBaseline = true;
    row.perRep = SyncedRecords(1);
    row.write = [fd](int, int, long count) {
        for (long i = 0; i < count; ++i) {
            (void)!::pwrite(fd, kRawLine.data(), kRawLine.size(), 0);
            ::fdatasync(fd);
        }
    };
    row.verify = [](long, std::string*) { return true; }; // nothing is appended
    row.cleanUp = [fd, path] {
        ::close(fd);
        ::unlink(path.c_str());
    };
    return row;
}

// One connection per thread to one database, each INSERT its own
// transaction: the common durable log.
TableRow SqliteRow(const BenchDirs& dirs, int threads)
{
    const std::string path = dirs.plain + "/sqlite-" + std::to_string(threads) + "x.db";
    auto open = [path] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_busy_timeout(db, 60000);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        return db;
    };
    sqlite3* setup = open();
    sqlite3_exec(setup, "CREATE TABLE IF NOT EXISTS record(line TEXT NOT NULL)", nullptr, nullptr, nullptr);
    sqlite3_close(setup);
    TableRow row;
    row.writer = "SQLite WAL, synchronous=FULL, one INSERT per record";
    row.threads = threads;
    row.isBaseline = true;
    row.perRep = SyncedRecords(threads);
    row.write = [open](int, int, long count) {
        sqlite3* db = open();
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO record(line) VALUES(?)", -1, &insert, nullptr);
        for (long i = 0; i < count; ++i) {
            sqlite3_bind_text(insert, 1, kRawLine.data(), int(kRawLine.size()), SQLITE_STATIC);
            while (sqlite3_step(insert) == SQLITE_BUSY) {
            }
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
    };
    row.verify = [open](long total, std::string* why) {
        sqlite3* db = open();
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM record", -1, &count, nullptr);
        const long rows = sqlite3_step(count) == SQLITE_ROW ? long(sqlite3_column_int64(count, 0)) : -1;
        sqlite3_finalize(count);
        sqlite3_close(db);
        if (rows != total)
            *why = std::to_string(rows) + " rows of " + std::to_string(total);
        return rows == total;
    };
    row.cleanUp = [path] {
        for (const char* end : {"", "-wal", "-shm"})
            ::unlink((path + end).c_str());
    };
    return row;
}

struct Measured {
    TableRow row;
    RowResult result;
    int baseline = -1; // index of the row it is compared with, -1 none
    int durable = 1;   // the mode it runs in
};

void Add(std::vector<Measured>& rows, TableRow row, int durable, int baseline, double target = 0)
{
    Measured m;
    m.result.zone = "unset";
    m.result.threads = row.threads;
    m.result.writer = row.writer;
    m.result.target = target;
    if (baseline >= 0)
        m.result.baseline = rows[size_t(baseline)].row.writer;
    m.row = std::move(row);
    m.baseline = baseline;
    m.durable = durable;
    rows.push_back(std::move(m));
}

TableRow Labelled(TableRow row, const std::string& writer, int threads, long perRep)
{
    row.writer = writer;
    row.threads = threads;
    row.perRep = perRep;
    return row;
}

double Run(Measured& m, int rep)
{
    const long perThread = m.row.perRep / m.row.threads;
    m.result.records += perThread * m.row.threads;
    return NsPerRecord(m.row.threads, perThread,
                       [&](int thread, long count) { m.row.write(rep, thread, count); });
}

const RowResult& Find(const std::vector<Measured>& rows, const std::string& writer, int threads)
{
    for (const Measured& m : rows) {
        if (m.result.writer == writer && m.result.threads == threads)
            return m.result;
    }
    static const RowResult none;
    return none;
}

double RecordsPerSecond(const RowResult& r)
{
    const double ns = Median(r.nsPerRecord);
    return ns > 0 ? 1e9 / ns : 0;
}

} // namespace

int RunDurable(const BenchDirs& dirs, int reps)
{
    std::vector<Measured> rows;
    Add(rows, FlushFloorRow(dirs), 1, -1);
    const char* perCall = "WriteLog type 0, Durable=1 (per call)";
    for (int threads : {1, 4, 16}) {
        Add(rows, RawSyncedRow(dirs, threads, false), 1, -1);
        const double target = threads == 1 ? 1.1 : 0;
        Add(rows,
            Labelled(MakeWriteLogRow(dirs, threads, 0, "DurableShared", false), perCall, threads,
                     SyncedRecords(threads)),
            1, int(rows.size()) - 1, target);
        if (threads > 1) {
            Add(rows, RawSyncedRow(dirs, threads, true), 1, -1);
            Add(rows,
                Labelled(MakeWriteLogRow(dirs, threads, 0, "DurableEach", true),
                         std::string(perCall) + ", one name per thread", threads, SyncedRecords(threads)),
                1, int(rows.size()) - 1);
        }
        Add(rows, SqliteRow(dirs, threads), 1, -1);
    }
    for (int threads : {1, 16}) {
        Add(rows,
            Labelled(MakeWriteLogRow(dirs, threads, 0, "Off", false), "WriteLog type 0, Durable=0 (off)",
                     threads, kWindowRecords),
            0, -1);
        Add(rows,
            Labelled(MakeWriteLogRow(dirs, threads, 0, "Window", false),
                     "WriteLog type 0, Durable=2 (window of 1000 ms)", threads, kWindowRecords),
            2, int(rows.size()) - 1, 1.1);
    }

    // By mode, so that a repetition switches it three times, not per row.
    // A per-call row runs right after its baseline; the window's rows run
    // in the turn right after the mode off's, a mode switch (a second)
    // apart.
    int rc = 0;
    for (int rep = 0; rep < reps; ++rep) {
        std::vector<double> ns(rows.size(), 0);
        for (int mode : {1, 0, 2}) {
            if (!SetMode(dirs, mode))
                return 1;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (rows[i].durable == mode)
                    ns[i] = Run(rows[i], rep);
            }
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].result.nsPerRecord.push_back(ns[i]);
            if (rows[i].baseline >= 0)
                rows[i].result.ratios.push_back(ns[i] / ns[size_t(rows[i].baseline)]);
        }
    }
    SetMode(dirs, 0);
    std::vector<RowResult> results;
    for (Measured& m : rows) {
        m.result.onDisk = m.row.verify(m.result.records, &m.result.why);
        rc |= m.result.onDisk ? 0 : 1;
        m.row.cleanUp();
        results.push_back(m.result);
    }
    std::printf("Durable modes, %d repetitions, medians; on the disk of the benchmark's files:\n\n", reps);
    PrintTable(results, true);

    // The targets that compare throughputs.
    const double raw16 = RecordsPerSecond(Find(rows, "raw write(2)+fdatasync", 16));
    const double log16 = RecordsPerSecond(Find(rows, perCall, 16));
    const double sql16 = RecordsPerSecond(Find(rows, "SQLite WAL, synchronous=FULL, one INSERT per record", 16));
    const double floor = RecordsPerSecond(Find(rows, "the disk's flush: 98 bytes over the same bytes + fdatasync", 1));
    std::printf("\n| Target | Measured | |\n|---|---|---|\n");
    std::printf("| per call, 16 threads on one name: at least 3x raw write+fdatasync from 16 threads on one "
                "file | %.0f against %.0f records/s (%.2fx) | %s |\n",
                log16, raw16, raw16 > 0 ? log16 / raw16 : 0, log16 >= 3 * raw16 ? "met" : "**missed**");
    std::printf("| per call, 16 threads on one name: ahead of SQLite WAL FULL | %.0f against %.0f records/s "
                "| %s |\n",
                log16, sql16, log16 > sql16 ? "met" : "**missed**");
    std::printf("| (the floor) the disk's flushes, one thread | %.0f per second | |\n", floor);
    std::fflush(stdout);
    return rc;
}

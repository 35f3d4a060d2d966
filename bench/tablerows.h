// The rows of the speed table: what each writer does per record, and how
// its records are found on disk afterwards.
#ifndef RVQLOG_BENCH_TABLEROWS_H
#define RVQLOG_BENCH_TABLEROWS_H

#include <functional>
#include <string>
#include <vector>

// Where the benchmark writes: plain files for the baselines and spdlog,
// and the library's base directory (with its Debug.ini) and log root.
struct BenchDirs {
    std::string plain;
    std::string base;
    std::string logRoot;
};

// Creates the directories, writes Debug.ini (debug records on, kept in
// their own file) and makes base the library's base directory by the
// first registration. extraIni: more lines for Debug.ini.
bool SetUpLibrary(const BenchDirs& dirs, const std::string& extraIni = std::string());

enum class Baseline { RawWrite, RawOpenWriteClose };

struct TableRow {
    std::string writer;
    int threads = 1;
    Baseline baseline = Baseline::RawWrite;
    bool isBaseline = false;
    // Each thread writes its own file (log name, logger, path) instead of
    // all threads one; compared with the baseline of the same layout.
    bool perThread = false;
    double target = 0; // the highest ratio to the baseline allowed; 0: none
    long perRep = 0;   // records per repetition, over all threads
    // Writes count records from thread `thread` in repetition `rep`.
    std::function<void(int rep, int thread, long count)> write;
    // After every repetition: are all `total` records on disk, whole?
    std::function<bool(long total, std::string* why)> verify;
    // Removes the row's files once verified.
    std::function<void()> cleanUp;
};

// The rows for one thread count. perRep is the records per repetition of
// the rows that keep their file open; perRepOpenClose of the rows that
// open and close the file per record (each repetition gets its own file,
// kept below 10 MiB). From two threads on, the rows that a file per thread
// changes come once more with one file (name, logger, path) per thread.
std::vector<TableRow> MakeRows(const BenchDirs& dirs, int threads, long perRep,
                               long perRepOpenClose);

// A row of WriteLog type 0 records from `threads` threads to one log, or
// to a log per thread; names begin with writer.
TableRow MakeWriteLogRow(const BenchDirs& dirs, int threads, long perRep, const std::string& writer,
                         bool perThread);
// The check of files that raw writes of kRawLine filled.
std::function<bool(long, std::string*)> VerifyRawFiles(const std::vector<std::string>& paths);

// Writes a whole file; false when it could not.
bool WriteText(const std::string& path, const std::string& text);

#endif // RVQLOG_BENCH_TABLEROWS_H

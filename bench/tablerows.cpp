/*
 * Builds the benchmark's rows: raw write(2), spdlog and the library's own WriteLog and
 * WriteFileLog. A row carries its behaviour as closures: write takes repetition, thread and count,
 * verify compares the files with the total written, and cleanUp deletes them. What the closures
 * need is captured by copy or shared pointer, so rows can be copied into a vector. SetUpLibrary
 * comes before the rows are made, because making a WriteLog row registers its logs at once. After
 * that the order is write, verify, cleanUp.
 */
#include "tablerows.h"

#include "benchlines.h"

#include "rvqlog.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// NUL-terminated, for the C interface.
const std::string& Text()
{
    // Built at the first call and kept for the life of the process, so the pointers handed to the
    // C interface stay valid and later calls allocate nothing. C++ makes this first initialization
    // safe between threads.
    static const std::string text(kRecordText);
    return text;
}

void RemoveAll(const std::vector<std::string>& paths)
{
    for (const std::string& p : paths)
        ::unlink(p.c_str());
}

// The list is called at verification, not when the row is made, so it can find files that appeared
// while writing. The prefix is kept as a view: its characters must outlive the returned function.
std::function<bool(long, std::string*)> VerifyFiles(std::function<std::vector<std::string>()> list,
                                                    std::string_view prefix, long banners)
{
    return [list, prefix, banners](long total, std::string* why) {
        const Found found = TallyFiles(list(), prefix);
        return Matches(found, Expected{prefix, total, banners}, why);
    };
}

// What a row's files are called: the writer's stem and the thread count,
// ended so that no row's stem begins another's ("Plain1x", "Plain16x"),
// and for a file per thread the thread's number after it.
std::string Stem(const std::string& writer, int threads)
{
    return writer + std::to_string(threads) + "x";
}

std::string PerThread(const std::string& stem, int thread)
{
    return stem + std::to_string(thread);
}

// The label of a row that writes a file per thread.
std::string OnePer(const std::string& writer, const char* what)
{
    return writer + ", one " + what + " per thread";
}

TableRow RawWriteRow(const BenchDirs& dirs, int threads, long perRep, bool perThread)
{
    const std::string stem = Stem(perThread ? "raw-write-each-" : "raw-write-", threads);
    std::vector<std::string> paths;
    // Copies of the row share these descriptors. cleanUp closes them, so it must run once, after
    // the last write.
    auto fds = std::make_shared<std::vector<int>>();
    for (int t = 0; t < (perThread ? threads : 1); ++t) {
        paths.push_back(dirs.plain + "/" + PerThread(stem, t) + ".log");
        // With O_APPEND each write(2) goes to the current end of the file, so threads sharing one
        // descriptor do not overwrite each other's lines.
        fds->push_back(::open(paths.back().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    }
    TableRow row;
    row.writer = "raw write(2), O_APPEND, 98 bytes";
    if (perThread)
        row.writer = OnePer(row.writer, "file");
    row.isBaseline = true;
    row.perThread = perThread;
    row.perRep = perRep;
    row.write = [fds](int, int thread, long count) {
        // Thread 3 gets 3 % 1 = 0 when there is one shared file, and 3 % 4 = 3 when four threads
        // have a file each.
        const int fd = (*fds)[size_t(thread) % fds->size()];
        for (long i = 0; i < count; ++i)
            (void)!::write(fd, kRawLine.data(), kRawLine.size());
    };
    auto list = [paths] { return paths; };
    row.verify = VerifyFiles(list, kUnmarkedPrefix, 0);
    row.cleanUp = [fds, paths] {
        for (int fd : *fds)
            ::close(fd);
        RemoveAll(paths);
    };
    return row;
}

std::shared_ptr<spdlog::logger> SpdlogLogger(const std::string& name, const std::string& path,
                                             bool flushEach)
{
    // spdlog registers the logger under its name and throws if the name is taken, so names must
    // differ between rows that exist together.
    std::shared_ptr<spdlog::logger> logger = spdlog::basic_logger_mt(name, path);
    // The same 98-byte line as the others: stamp, three blanks, text, CR LF.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%d %H:%M:%S:%e   %v", spdlog::pattern_time_type::local, "\r\n"));
    // trace is the lowest level, so the info records written here are each flushed. Without this
    // they wait in the stdio buffer until it fills or the row's write flushes at its end.
    if (flushEach)
        logger->flush_on(spdlog::level::trace);
    return logger;
}

TableRow SpdlogRow(const BenchDirs& dirs, int threads, long perRep, bool flushEach, bool perThread)
{
    const std::string stem = Stem(std::string("spdlog-") + (flushEach ? "flush" : "buffered")
                                      + (perThread ? "-each-" : "-"),
                                  threads);
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<spdlog::logger>> loggers;
    for (int t = 0; t < (perThread ? threads : 1); ++t) {
        paths.push_back(dirs.plain + "/" + PerThread(stem, t) + ".log");
        loggers.push_back(SpdlogLogger("bench-" + PerThread(stem, t), paths.back(), flushEach));
    }
    TableRow row;
    row.writer = flushEach ? "spdlog basic_file_sink_mt, flush_on(trace)"
                           : "spdlog basic_file_sink_mt, no flush (stdio buffer)";
    if (perThread)
        row.writer = OnePer(row.writer, "logger");
    row.perThread = perThread;
    row.perRep = perRep;
    row.write = [loggers](int, int thread, long count) {
        spdlog::logger& logger = *loggers[size_t(thread) % loggers.size()];
        // Passed as a view, the text takes the overload that logs it as it is, with no format
        // string to parse.
        const spdlog::string_view_t text(Text().data(), Text().size());
        for (long i = 0; i < count; ++i)
            logger.log(spdlog::level::info, text);
        // Part of the cost: the buffered records reach the file.
        logger.flush();
    };
    auto list = [paths] { return paths; };
    row.verify = VerifyFiles(list, kUnmarkedPrefix, 0);
    // drop() frees the name in spdlog's registry, but the captured pointers keep the logger and
    // its open file alive until the row is gone. Unlinking an open file works on Linux.
    row.cleanUp = [loggers, paths] {
        for (const auto& logger : loggers)
            spdlog::drop(logger->name());
        RemoveAll(paths);
    };
    return row;
}

// A log of the library written with one record type (a log per thread when
// perThread). Its main or debug files are found in the date directories by
// their name and suffix.
TableRow WriteLogRow(const BenchDirs& dirs, int threads, long perRep, const std::string& writer,
                     int serverMode, int logType, bool perThread)
{
    const std::string stem = Stem(writer, threads);
    std::vector<std::string> names;
    for (int t = 0; t < (perThread ? threads : 1); ++t) {
        // One thread count gives one stem: "Each" at 4 threads becomes "Each4x", and its logs
        // "Each4x0" to "Each4x3". Registration happens here, outside the timed write.
        names.push_back(perThread ? PerThread(stem, t) : stem);
        InitialEx(names.back().c_str(), serverMode);
    }
    TableRow row;
    row.perThread = perThread;
    row.perRep = perRep;
    row.write = [names, logType](int, int thread, long count) {
        const char* name = names[size_t(thread) % names.size()].c_str();
        const char* text = Text().c_str();
        for (long i = 0; i < count; ++i)
            WriteLog(name, logType, text);
    };
    const std::string root = dirs.logRoot;
    const bool debugFile = logType == ELT_Log_Debug;
    auto dated = [root, stem, debugFile] {
        return FilesNamed(root, 1, stem, debugFile ? "_Debug.log" : ".log");
    };
    auto errorFiles = [root, stem] { return FilesNamed(root, 0, stem + "_Error", ".log"); };
    // The same prefix is expected in the dated file whichever channel it belongs to: an error
    // record carries the error prefix in the main file as well as in the error file.
    const std::string_view prefix = logType == ELT_Log_Error ? kErrorPrefix
        : logType == ELT_Log_Debug                           ? kDebugPrefix
                                                             : kUnmarkedPrefix;
    // A local-mode daily file gets its banner once, at the first open.
    const long banners = serverMode ? 0 : long(names.size());
    auto verifyDated = VerifyFiles(dated, prefix, banners);
    auto verifyError = VerifyFiles(errorFiles, kErrorPrefix, 0);
    // Captures by value, because the function outlives this call and references to the locals
    // would dangle.
    row.verify = [=](long total, std::string* why) {
        // The suffix ".log" also matches "_Debug.log", so the two counts agree only if no other
        // dated file exists for the stem. One debug file gives 1 and 1; a main file beside it
        // gives 2 and 1, and the check fails.
        if (debugFile && FilesNamed(root, 1, stem, ".log").size() != dated().size()) {
            *why = "debug records reached a file that is not the debug channel's";
            return false;
        }
        if (!verifyDated(total, why))
            return false;
        // An error record goes to both channels, so each must hold the full total, not a share of
        // it. The dated files have been checked by now, and the text put before the reason tells
        // which channel fell short.
        if (logType == ELT_Log_Error && !verifyError(total, why)) {
            *why = "error channel: " + *why;
            return false;
        }
        return true;
    };
    // Two lookups are needed because error files lie outside the date directories. Debug and error
    // files are covered too, since their names begin with the stem and end in ".log".
    row.cleanUp = [root, stem] {
        RemoveAll(FilesNamed(root, 1, stem, ".log"));
        RemoveAll(FilesNamed(root, 0, stem, ".log"));
    };
    return row;
}

// One file per repetition (and per thread when perThread), so that no file
// reaches the direct file log's 10 MiB limit (which empties it) during the
// benchmark.
std::string RepFile(const BenchDirs& dirs, const std::string& stem, bool perThread, int thread,
                    int rep)
{
    // Thread 2 at repetition 0 of "filelog-each-4x" writes "filelog-each-4x2-0.log". The dash
    // keeps the numbers apart: without it thread 1 at repetition 12 and thread 11 at repetition 2
    // would both end in "112" and share a file.
    const std::string name = perThread ? PerThread(stem, thread) + "-" : stem;
    return dirs.plain + "/" + name + std::to_string(rep) + ".log";
}

// A row that opens its file for every record, with `record` writing one
// record to a path; its files are found by their stem (file, and the
// thread count).
TableRow OpenPerRecordRow(const BenchDirs& dirs, int threads, long perRep, bool perThread,
                          const std::string& file, const std::string& writer,
                          void (*record)(const char* path))
{
    const std::string stem = Stem(file + (perThread ? "-each-" : "-"), threads);
    TableRow row;
    row.writer = perThread ? OnePer(writer, "path") : writer;
    row.perThread = perThread;
    row.baseline = Baseline::RawOpenWriteClose;
    row.perRep = perRep;
    row.write = [dirs, stem, perThread, record](int rep, int thread, long count) {
        // Built once per call, before the loop, so the string work is not repeated for each
        // record.
        const std::string path = RepFile(dirs, stem, perThread, thread, rep);
        for (long i = 0; i < count; ++i)
            record(path.c_str());
    };
    const std::string plain = dirs.plain;
    // The names depend on the repetition, which is unknown when the row is made, so the files are
    // searched for by stem when they are needed.
    auto list = [plain, stem] { return FilesNamed(plain, 0, stem, ".log"); };
    row.verify = VerifyFiles(list, kUnmarkedPrefix, 0);
    row.cleanUp = [list] { RemoveAll(list()); };
    return row;
}

void OpenWriteClose(const char* path)
{
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    (void)!::write(fd, kRawLine.data(), kRawLine.size());
    ::close(fd);
}

// Gives WriteFileLog the signature that OpenPerRecordRow expects, so it is called through the same
// kind of pointer as its raw baseline.
void FileLogRecord(const char* path)
{
    WriteFileLog(path, Text().c_str());
}

TableRow OpenWriteCloseRow(const BenchDirs& dirs, int threads, long perRep, bool perThread)
{
    TableRow row = OpenPerRecordRow(dirs, threads, perRep, perThread, "open-write-close",
                                    "raw open+write(2)+close, 98 bytes", OpenWriteClose);
    // The shared builder gives this row the same baseline value as the rows measured against it;
    // this flag marks it as the baseline itself.
    row.isBaseline = true;
    return row;
}

TableRow WriteFileLogRow(const BenchDirs& dirs, int threads, long perRep, bool perThread)
{
    TableRow row = OpenPerRecordRow(dirs, threads, perRep, perThread, "filelog",
                                    "WriteFileLog (open, size, write, close)", FileLogRecord);
    // One thread has the target 1.3, and four threads with a path each have 1.5. Four threads on
    // one path, and other thread counts, get 0, which means no target.
    row.target = threads == 1 ? 1.3 : perThread && threads == 4 ? 1.5 : 0;
    return row;
}

} // namespace

// Here writer names the log and so its files; the label, the target and the thread count of the
// returned row are left to the caller.
TableRow MakeWriteLogRow(const BenchDirs& dirs, int threads, long perRep, const std::string& writer,
                         bool perThread)
{
    return WriteLogRow(dirs, threads, perRep, writer, 0, ELT_Log_ALL, perThread);
}

std::function<bool(long, std::string*)> VerifyRawFiles(const std::vector<std::string>& paths)
{
    return VerifyFiles([paths] { return paths; }, kUnmarkedPrefix, 0);
}

bool WriteText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    // fputs may only fill the buffer, so a full disk can first show up at fclose. Both results
    // count, and fclose comes first in the condition so that the file is closed even after a
    // failed fputs.
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}


// The results of mkdir are ignored, so directories that already exist are fine; a missing base
// directory shows up when Debug.ini cannot be written. The lines of extraIni land in the [system]
// section, after the fixed ones.
bool SetUpLibrary(const BenchDirs& dirs, const std::string& extraIni)
{
    ::mkdir(dirs.plain.c_str(), 0777);
    ::mkdir(dirs.base.c_str(), 0777);
    // Read at the first registration; MergeDebugLog is copied into every log
    // registered after it.
    if (!WriteText(dirs.base + "/Debug.ini", "[system]\nDebug=1\nMergeDebugLog=0\n" + extraIni))
        return false;
    InitialAndLogPath("BenchSetUp", 0, dirs.base.c_str());
    // The ini sets Debug=1, so another value here means it did not take effect, and the debug
    // channel row would not measure what it claims.
    return GetDebug() == 1;
}

// Raw files and spdlog loggers are opened and library logs registered while the rows are built, so
// each row needs its cleanUp even if it is never timed. Baselines are placed ahead of the rows
// compared with them. Rows that open a file for every record take their own count,
// perRepOpenClose.
std::vector<TableRow> MakeRows(const BenchDirs& dirs, int threads, long perRep,
                               long perRepOpenClose)
{
    std::vector<TableRow> rows;
    rows.push_back(RawWriteRow(dirs, threads, perRep, false));
    rows.push_back(SpdlogRow(dirs, threads, perRep, true, false));
    rows.push_back(SpdlogRow(dirs, threads, perRep, false, false));

    // The short name becomes the stem of the log and its files; the label shown in the table is
    // set afterwards. The stems must differ between rows, or one row would count and delete
    // another's files.
    TableRow plain = WriteLogRow(dirs, threads, perRep, "Plain", 0, ELT_Log_ALL, false);
    plain.writer = "WriteLog type 0, main channel";
    plain.target = 1.3;
    rows.push_back(plain);

    TableRow error = WriteLogRow(dirs, threads, perRep, "Error", 0, ELT_Log_Error, false);
    error.writer = "WriteLog type 2, main + error channel";
    error.target = 2.4;
    rows.push_back(error);

    TableRow debug = WriteLogRow(dirs, threads, perRep, "Debug", 0, ELT_Log_Debug, false);
    debug.writer = "WriteLog type 1, debug channel on";
    rows.push_back(debug);

    TableRow server = WriteLogRow(dirs, threads, perRep, "Server", 1, ELT_Log_ALL, false);
    server.writer = "WriteLog type 0, server mode";
    rows.push_back(server);

    // With a single thread, a file per thread would only repeat the shared rows.
    if (threads > 1) {
        rows.push_back(RawWriteRow(dirs, threads, perRep, true));
        rows.push_back(SpdlogRow(dirs, threads, perRep, true, true));
        TableRow each = WriteLogRow(dirs, threads, perRep, "Each", 0, ELT_Log_ALL, true);
        each.writer = "WriteLog type 0, main channel, one name per thread";
        // Total throughput at least half of raw write(2) over as many files.
        each.target = threads == 16 ? 2.0 : 0;
        rows.push_back(each);
    }

    rows.push_back(OpenWriteCloseRow(dirs, threads, perRepOpenClose, false));
    rows.push_back(WriteFileLogRow(dirs, threads, perRepOpenClose, false));
    if (threads > 1) {
        rows.push_back(OpenWriteCloseRow(dirs, threads, perRepOpenClose, true));
        rows.push_back(WriteFileLogRow(dirs, threads, perRepOpenClose, true));
    }
    // The builders use the thread count for names and targets but do not store it in the row, so
    // it is set here for all of them.
    for (TableRow& row : rows)
        row.threads = threads;
    return rows;
}

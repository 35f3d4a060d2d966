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
    static const std::string text(kRecordText);
    return text;
}

void RemoveAll(const std::vector<std::string>& paths)
{
    for (const std::string& p : paths)
        ::unlink(p.c_str());
}

std::function<bool(long, std::string*)> VerifyFiles(std::function<std::vector<std::string>()> list,
                                                    std::string_view prefix, long banners)
{
    return [list, prefix, banners](long total, std::string* why) {
        const Found found = TallyFiles(list(), prefix);
        return Matches(found, Expected{prefix, total, banners}, why);
    };
}

TableRow RawWriteRow(const BenchDirs& dirs, int threads, long perRep)
{
    const std::string path = dirs.plain + "/raw-write-" + std::to_string(threads) + ".log";
    auto fd = std::make_shared<int>(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    TableRow row;
    row.writer = "raw write(2), O_APPEND, 98 bytes";
    row.isBaseline = true;
    row.perRep = perRep;
    row.write = [fd](int, int, long count) {
        for (long i = 0; i < count; ++i)
            (void)!::write(*fd, kRawLine.data(), kRawLine.size());
    };
    auto list = [path] { return std::vector<std::string>{path}; };
    row.verify = VerifyFiles(list, kUnmarkedPrefix, 0);
    row.cleanUp = [fd, path] {
        ::close(*fd);
        ::unlink(path.c_str());
    };
    return row;
}

TableRow SpdlogRow(const BenchDirs& dirs, int threads, long perRep, bool flushEach)
{
    const std::string tag = std::string(flushEach ? "flush" : "buffered") + "-" + std::to_string(threads);
    const std::string path = dirs.plain + "/spdlog-" + tag + ".log";
    std::shared_ptr<spdlog::logger> logger = spdlog::basic_logger_mt("bench-" + tag, path);
    // The same 98-byte line as the others: stamp, three blanks, text, CR LF.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%d %H:%M:%S:%e   %v", spdlog::pattern_time_type::local, "\r\n"));
    if (flushEach)
        logger->flush_on(spdlog::level::trace);
    TableRow row;
    row.writer = flushEach ? "spdlog basic_file_sink_mt, flush_on(trace)"
                           : "spdlog basic_file_sink_mt, no flush (stdio buffer)";
    row.perRep = perRep;
    row.write = [logger](int, int, long count) {
        const spdlog::string_view_t text(Text().data(), Text().size());
        for (long i = 0; i < count; ++i)
            logger->log(spdlog::level::info, text);
        // Part of the cost: the buffered records reach the file.
        logger->flush();
    };
    auto list = [path] { return std::vector<std::string>{path}; };
    row.verify = VerifyFiles(list, kUnmarkedPrefix, 0);
    row.cleanUp = [logger, path] {
        spdlog::drop(logger->name());
        ::unlink(path.c_str());
    };
    return row;
}

// A log of the library written with one record type. Its main or debug
// files are found in the date directories by their name and suffix.
TableRow WriteLogRow(const BenchDirs& dirs, int threads, long perRep, const std::string& stem,
                     int serverMode, int logType)
{
    const std::string name = stem + std::to_string(threads);
    InitialEx(name.c_str(), serverMode);
    TableRow row;
    row.perRep = perRep;
    row.write = [name, logType](int, int, long count) {
        const char* text = Text().c_str();
        for (long i = 0; i < count; ++i)
            WriteLog(name.c_str(), logType, text);
    };
    const std::string root = dirs.logRoot;
    const bool debugFile = logType == ELT_Log_Debug;
    auto dated = [root, name, debugFile] {
        return FilesNamed(root, 1, name, debugFile ? "_Debug.log" : ".log");
    };
    auto errorFiles = [root, name] { return FilesNamed(root, 0, name + "_Error", ".log"); };
    const std::string_view prefix = logType == ELT_Log_Error ? kErrorPrefix
        : logType == ELT_Log_Debug                           ? kDebugPrefix
                                                             : kUnmarkedPrefix;
    // A local-mode daily file gets its banner once, at the first open.
    auto verifyDated = VerifyFiles(dated, prefix, serverMode ? 0 : 1);
    auto verifyError = VerifyFiles(errorFiles, kErrorPrefix, 0);
    row.verify = [=](long total, std::string* why) {
        if (debugFile && FilesNamed(root, 1, name, ".log").size() != dated().size()) {
            *why = "debug records reached a file that is not the debug channel's";
            return false;
        }
        if (!verifyDated(total, why))
            return false;
        if (logType == ELT_Log_Error && !verifyError(total, why)) {
            *why = "error channel: " + *why;
            return false;
        }
        return true;
    };
    row.cleanUp = [root, name] {
        RemoveAll(FilesNamed(root, 1, name, ".log"));
        RemoveAll(FilesNamed(root, 0, name, ".log"));
    };
    return row;
}

// One file per repetition, so that no file reaches the direct file log's
// 10 MiB limit (which empties it) during the benchmark.
std::string RepFile(const BenchDirs& dirs, const std::string& stem, int rep)
{
    return dirs.plain + "/" + stem + std::to_string(rep) + ".log";
}

TableRow OpenWriteCloseRow(const BenchDirs& dirs, int threads, long perRep)
{
    const std::string stem = "open-write-close-" + std::to_string(threads) + "-";
    TableRow row;
    row.writer = "raw open+write(2)+close, 98 bytes";
    row.baseline = Baseline::RawOpenWriteClose;
    row.isBaseline = true;
    row.perRep = perRep;
    row.write = [dirs, stem](int rep, int, long count) {
        const std::string path = RepFile(dirs, stem, rep);
        for (long i = 0; i < count; ++i) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
            (void)!::write(fd, kRawLine.data(), kRawLine.size());
            ::close(fd);
        }
    };
    const std::string plain = dirs.plain;
    auto list = [plain, stem] { return FilesNamed(plain, 0, stem, ".log"); };
    row.verify = VerifyFiles(list, kUnmarkedPrefix, 0);
    row.cleanUp = [list] { RemoveAll(list()); };
    return row;
}

TableRow WriteFileLogRow(const BenchDirs& dirs, int threads, long perRep)
{
    const std::string stem = "filelog-" + std::to_string(threads) + "-";
    TableRow row;
    row.writer = "WriteFileLog (open, size, write, close)";
    row.baseline = Baseline::RawOpenWriteClose;
    row.target = threads == 1 ? 1.3 : 0;
    row.perRep = perRep;
    row.write = [dirs, stem](int rep, int, long count) {
        const std::string path = RepFile(dirs, stem, rep);
        const char* text = Text().c_str();
        for (long i = 0; i < count; ++i)
            WriteFileLog(path.c_str(), text);
    };
    const std::string plain = dirs.plain;
    auto list = [plain, stem] { return FilesNamed(plain, 0, stem, ".log"); };
    row.verify = VerifyFiles(list, kUnmarkedPrefix, 0);
    row.cleanUp = [list] { RemoveAll(list()); };
    return row;
}

bool WriteText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

} // namespace

bool SetUpLibrary(const BenchDirs& dirs)
{
    ::mkdir(dirs.plain.c_str(), 0777);
    ::mkdir(dirs.base.c_str(), 0777);
    // Read at the first registration; MergeDebugLog is copied into every log
    // registered after it.
    if (!WriteText(dirs.base + "/Debug.ini", "[system]\nDebug=1\nMergeDebugLog=0\n"))
        return false;
    InitialAndLogPath("BenchSetUp", 0, dirs.base.c_str());
    return GetDebug() == 1;
}

std::vector<TableRow> MakeRows(const BenchDirs& dirs, int threads, long perRep,
                               long perRepOpenClose)
{
    std::vector<TableRow> rows;
    rows.push_back(RawWriteRow(dirs, threads, perRep));
    rows.push_back(SpdlogRow(dirs, threads, perRep, true));
    rows.push_back(SpdlogRow(dirs, threads, perRep, false));

    TableRow plain = WriteLogRow(dirs, threads, perRep, "Plain", 0, ELT_Log_ALL);
    plain.writer = "WriteLog type 0, main channel";
    plain.target = 1.3;
    rows.push_back(plain);

    TableRow error = WriteLogRow(dirs, threads, perRep, "Error", 0, ELT_Log_Error);
    error.writer = "WriteLog type 2, main + error channel";
    error.target = 2.4;
    rows.push_back(error);

    TableRow debug = WriteLogRow(dirs, threads, perRep, "Debug", 0, ELT_Log_Debug);
    debug.writer = "WriteLog type 1, debug channel on";
    rows.push_back(debug);

    TableRow server = WriteLogRow(dirs, threads, perRep, "Server", 1, ELT_Log_ALL);
    server.writer = "WriteLog type 0, server mode";
    rows.push_back(server);

    rows.push_back(OpenWriteCloseRow(dirs, threads, perRepOpenClose));
    rows.push_back(WriteFileLogRow(dirs, threads, perRepOpenClose));
    for (TableRow& row : rows)
        row.threads = threads;
    return rows;
}

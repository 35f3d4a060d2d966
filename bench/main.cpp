// rvqlog_bench: what a record costs next to the one write(2) it needs.
//
//   rvqlog_bench [table|memory|archive|durable|capswalk|instructions] [--dir DIR] [--reps N]
//                [--records N] [--open-close-records N] [--no-header]
//                [--only TEXT] [--threads N]
//
// table (the default) times every writer at 1 and 4 threads; memory writes
// --records records (default 10 million) to one log and reports heap
// allocations and peak memory; archive times the record that archives a
// 10 MiB file; durable times the durable modes beside raw write(2) with
// fdatasync and SQLite (on the disk DIR is on); capswalk times records,
// registrations and fork() while the disk caps walk 300,000 files, beside
// the caps off; instructions writes --records records (default 100000)
// from one thread for each row whose writer contains the --only TEXT, for
// callgrind to count (scripts/callgrind.sh). --only keeps the table rows
// whose writer contains TEXT (and their baselines), --threads one thread
// count: for profiling. Every run checks afterwards that all its records
// are on disk, whole, and exits 1 when they are not. Files go to DIR (default: a
// new directory below $TMPDIR or /tmp), which is removed at the end.
// The library is loaded at start-up, so TZ is what the environment says.
#include "diagnostics.h"
#include "runs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

struct Options {
    std::string mode = "table";
    std::string dir;
    int reps = 5;
    long records = -1;
    long openCloseRecords = 20000;
    bool header = true;
    RowFilter filter;
};

bool Parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "table" || arg == "memory" || arg == "archive" || arg == "instructions"
            || arg == "durable" || arg == "capswalk")
            o->mode = arg;
        else if (arg == "--dir" && hasValue)
            o->dir = argv[++i];
        else if (arg == "--reps" && hasValue)
            o->reps = std::atoi(argv[++i]);
        else if (arg == "--records" && hasValue)
            o->records = std::atol(argv[++i]);
        else if (arg == "--open-close-records" && hasValue)
            o->openCloseRecords = std::atol(argv[++i]);
        else if (arg == "--no-header")
            o->header = false;
        else if (arg == "--only" && hasValue)
            o->filter.writer = argv[++i];
        else if (arg == "--threads" && hasValue)
            o->filter.threads = std::atoi(argv[++i]);
        else
            return false;
    }
    return o->reps > 0;
}

std::string MakeWorkDir(const std::string& wanted)
{
    if (!wanted.empty()) {
        std::filesystem::create_directories(wanted);
        return std::filesystem::absolute(wanted).string();
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rvqlog-bench-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr, "usage: %s [table|memory|archive|durable|capswalk|instructions] [--dir DIR] [--reps N] [--records N] "
                             "[--open-close-records N] [--no-header] [--only TEXT] [--threads N]\n", argv[0]);
        return 2;
    }
    const std::string work = MakeWorkDir(o.dir);
    if (work.empty()) {
        std::perror("work directory");
        return 1;
    }
    BenchDirs dirs{work + "/plain", work + "/app", work + "/app/Log/"};
    CatchDiagnostics();
    // The durable and caps runs switch by rewriting Debug.ini: re-read at a
    // record once a second has passed.
    const bool switches = o.mode == "durable" || o.mode == "capswalk";
    if (!SetUpLibrary(dirs, switches ? "HeartSecond=1\n" : "")) {
        std::fprintf(stderr, "cannot set up the library's base directory in %s\n", work.c_str());
        return 1;
    }

    int rc;
    if (o.mode == "memory")
        rc = RunMemory(dirs, o.records > 0 ? o.records : 10000000);
    else if (o.mode == "archive")
        rc = RunArchive(dirs, o.reps * 4);
    else if (o.mode == "durable")
        rc = RunDurable(dirs, o.reps);
    else if (o.mode == "capswalk")
        rc = RunCapsWalk(dirs, o.reps);
    else if (o.mode == "instructions")
        rc = RunInstructions(dirs, o.records > 0 ? o.records : 100000, o.filter);
    else
        rc = RunTable(dirs, o.reps, o.records > 0 ? o.records : 200000, o.openCloseRecords, o.header, o.filter);

    // An open that failed means records were lost: the run is void.
    const long openFailures = DiagnosticsWith("文件打开失败：");
    const std::string summary = DiagnosticsSummary();
    if (!summary.empty())
        std::fprintf(stderr, "library diagnostics (%s run):\n%s", o.mode.c_str(), summary.c_str());
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return rc != 0 || openFailures > 0 ? 1 : 0;
}

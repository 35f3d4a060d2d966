// The record that finds its file at 10 MiB: the file is archived under the
// registry lock, so this is how long every other writer may wait.
#include "runs.h"

#include "benchlines.h"
#include "resultstable.h"
#include "timedrun.h"

#include "rvqlog.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const off_t kLimit = 10485760;

std::string Today()
{
    const time_t now = time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return date;
}

bool MakeSparse(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, kLimit) == 0;
    ::close(fd);
    return ok;
}

off_t SizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// One sample: a fresh log whose file an earlier run left at 10 MiB. Its
// first record opens the file, the second archives it. Returns the second
// record's cost in ns, or -1 when the files do not show an archive step.
double ArchiveSample(const BenchDirs& dirs, const std::string& name, int logType, std::string* why)
{
    const std::string text(kRecordText);
    const std::string dateDir = dirs.logRoot + Today();
    ::mkdir(dateDir.c_str(), 0777);
    const bool errorFile = logType == ELT_Log_Error;
    const std::string full = errorFile ? dirs.logRoot + name + "_Error.log" : dateDir + "/" + name + ".log";
    if (!MakeSparse(full)) {
        *why = "cannot make " + full;
        return -1;
    }
    InitialEx(name.c_str(), 0);
    WriteLog(name.c_str(), logType, text.c_str());
    const int64_t start = NowNs();
    WriteLog(name.c_str(), logType, text.c_str());
    const double ns = double(NowNs() - start);

    // The emptied file holds the one record; the archive the 10 MiB and
    // whatever the opening record added.
    const off_t recordBytes = off_t(23 + 1 + (errorFile ? kErrorPrefix : kUnmarkedPrefix).size() + text.size() + 2);
    const std::string dir = errorFile ? dirs.logRoot : dateDir;
    const std::string stem = errorFile ? name + "_Error_" : name + "_";
    const std::vector<std::string> archives = FilesNamed(dir, 0, stem, ".log");
    const off_t opened = kLimit + recordBytes + (errorFile ? 0 : 115);
    if (SizeOf(full) != recordBytes || archives.size() != 1 || SizeOf(archives[0]) != opened) {
        *why = "no archive step seen for " + full;
        return -1;
    }
    ::unlink(archives[0].c_str());
    ::unlink(full.c_str());
    return ns;
}

// What a copying archive step would hold the lock for: QFile::copy of a
// 10 MiB file with data in it.
double CopyReference(const BenchDirs& dirs)
{
    const std::string from = dirs.plain + "/copy-source.log";
    const std::string to = dirs.plain + "/copy-target.log";
    {
        const int fd = ::open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        for (off_t done = 0; done < kLimit; done += off_t(kRawLine.size()))
            (void)!::write(fd, kRawLine.data(), kRawLine.size());
        ::close(fd);
    }
    const int64_t start = NowNs();
    QFile::copy(QString::fromStdString(from), QString::fromStdString(to));
    const double ns = double(NowNs() - start);
    ::unlink(from.c_str());
    ::unlink(to.c_str());
    return ns;
}

} // namespace

int RunArchive(const BenchDirs& dirs, int samples)
{
    struct Case {
        const char* what;
        const char* stem;
        int logType;
    };
    const Case cases[] = {
        {"WriteLog type 0 whose daily file is at 10 MiB (rename, reopen, write)", "ArchiveMain", ELT_Log_ALL},
        {"WriteLog type 2 whose error file is at 10 MiB (main line + rename, reopen, write)", "ArchiveError", ELT_Log_Error},
    };
    std::printf("| Record | Samples | Median µs | Max µs | Target |\n");
    std::printf("|---|---:|---:|---:|---|\n");
    int failures = 0;
    for (const Case& c : cases) {
        std::vector<double> us;
        for (int i = 0; i < samples; ++i) {
            std::string why;
            const double ns = ArchiveSample(dirs, c.stem + std::to_string(i), c.logType, &why);
            if (ns < 0) {
                std::printf("**FAILED**: %s\n", why.c_str());
                ++failures;
                break;
            }
            us.push_back(ns / 1000);
        }
        if (us.empty())
            continue;
        const double median = Median(us);
        const double worst = *std::max_element(us.begin(), us.end());
        std::printf("| %s | %zu | %.1f | %.1f | ≤ 1000 µs %s |\n", c.what, us.size(), median, worst,
                    worst <= 1000 ? "met" : "**missed**");
    }
    std::vector<double> copies;
    for (int i = 0; i < 3; ++i)
        copies.push_back(CopyReference(dirs) / 1000);
    std::printf("| for comparison: QFile::copy of a 10 MiB file | %zu | %.1f | %.1f | |\n", copies.size(),
                Median(copies), *std::max_element(copies.begin(), copies.end()));
    std::fflush(stdout);
    return failures ? 1 : 0;
}

/*
 * Checks a benchmark's log files against what was written. FilesNamed picks the paths, TallyFiles
 * sorts their lines into records, banners and bad lines, and Matches compares those counts with
 * the expected ones. What follows the stamp is compared byte for byte, so the constants here must
 * change together with the formats the writers produce.
 */
#include "benchlines.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

const std::string_view kRecordText =
    "benchmark record: the quick brown fox jumps over the lazy dog 01234567";
// The three blanks are the separator plus kUnmarkedPrefix, so TallyFiles counts this line as a
// record under that prefix.
const std::string kRawLine = "2024-03-05 09:05:03:007   " + std::string(kRecordText) + "\r\n";

const std::string_view kUnmarkedPrefix = "  ";
const std::string_view kDebugPrefix = " ~调试：";
const std::string_view kErrorPrefix = " ×错误：";

namespace {

// What follows the stamp in a banner; the whole line is 23 + 2 + 88 + 2 = 115 bytes.
const std::string kBannerRest = "  " + std::string(88, '=');

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Looks at the first 23 bytes only, and at digits, not values: month 99 passes.
bool HasStampShape(std::string_view s)
{
    if (s.size() < 23)
        return false;
    static const char kShape[] = "dddd-dd-dd dd:dd:dd:ddd";
    for (int i = 0; i < 23; ++i) {
        if (kShape[i] == 'd' ? !IsDigit(s[size_t(i)]) : s[size_t(i)] != kShape[i])
            return false;
    }
    return true;
}

// Reads a whole file; the benchmark's files fit in memory one at a time.
bool ReadAll(const std::string& path, std::string* out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // TallyFiles hands in the same string for each file; without this, one file's lines would be
    // tallied again with the next.
    out->clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out->append(buf, size_t(n));
    }
    ::close(fd);
    return true;
}

} // namespace

Found TallyFiles(const std::vector<std::string>& paths, std::string_view prefix)
{
    const std::string recordRest = " " + std::string(prefix) + std::string(kRecordText);
    Found found;
    std::string data;
    for (const std::string& path : paths) {
        ++found.files;
        if (!ReadAll(path, &data)) {
            // An unreadable file counts as one bad line, which is enough to make Matches fail.
            ++found.badLines;
            if (found.firstBad.empty())
                found.firstBad = path + ": unreadable";
            continue;
        }
        std::string_view rest(data);
        long lineNo = 0;
        while (!rest.empty()) {
            ++lineNo;
            const size_t lf = rest.find('\n');
            // A last line without LF runs to the end of the data; lacking CR LF, it is counted as
            // bad, which exposes a record cut short.
            const std::string_view line = rest.substr(0, lf == std::string_view::npos ? rest.size() : lf + 1);
            rest.remove_prefix(line.size());
            const bool crlf = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
            const std::string_view body = crlf ? line.substr(23, line.size() - 25) : std::string_view();
            if (crlf && HasStampShape(line) && body == recordRest) {
                ++found.records;
            } else if (crlf && HasStampShape(line) && body == kBannerRest) {
                ++found.banners;
            } else {
                ++found.badLines;
                if (found.firstBad.empty())
                    found.firstBad = path + ": line " + std::to_string(lineNo);
            }
        }
    }
    return found;
}

bool Matches(const Found& found, const Expected& expected, std::string* why)
{
    if (found.badLines == 0 && found.records == expected.records
        && found.banners == expected.banners)
        return true;
    *why = "expected " + std::to_string(expected.records) + " records and "
        + std::to_string(expected.banners) + " banners, found " + std::to_string(found.records)
        + " records, " + std::to_string(found.banners) + " banners and "
        + std::to_string(found.badLines) + " bad lines in " + std::to_string(found.files)
        + " files" + (found.firstBad.empty() ? "" : " (first bad: " + found.firstBad + ")");
    return false;
}

std::vector<std::string> FilesNamed(const std::string& dir, int depth, std::string_view stem,
                                    std::string_view suffix)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry& e) {
        const std::string name = e.path().filename().string();
        // The length test keeps stem and suffix from overlapping and the subtraction below from
        // wrapping: stem "ab" with suffix "bc" rejects "abc".
        if (e.is_regular_file() && name.size() >= stem.size() + suffix.size()
            && name.compare(0, stem.size(), stem) == 0
            && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            paths.push_back(e.path().string());
    };
    // With ec, a directory that cannot be opened yields no entries instead of an exception, so the
    // result may be empty.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        if (depth == 0)
            consider(e);
        else if (e.is_directory() && !e.is_symlink())
            for (const fs::directory_entry& inner : fs::directory_iterator(e.path(), ec))
                consider(inner);
    }
    // Directory order is unspecified; sorting makes firstBad repeatable.
    std::sort(paths.begin(), paths.end());
    return paths;
}

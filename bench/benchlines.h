// The record every writer in the benchmark writes, and the check that the
// records it wrote are on disk, whole.
#ifndef RVQLOG_BENCH_BENCHLINES_H
#define RVQLOG_BENCH_BENCHLINES_H

#include <string>
#include <string_view>
#include <vector>

// 70 bytes of text: as an unmarked record line (stamp, three blanks, text,
// CR LF) that is 98 bytes.
extern const std::string_view kRecordText;
// The 98-byte line the raw write(2) baselines write, stamp-shaped.
extern const std::string kRawLine;

// Prefixes of the record types the benchmark writes (UTF-8).
extern const std::string_view kUnmarkedPrefix; // types 0 and 3, and spdlog's line
extern const std::string_view kDebugPrefix;
extern const std::string_view kErrorPrefix;

// What one set of files must hold: every line is either
//   STAMP + " " + prefix + kRecordText + CR LF     (a record), or
//   STAMP + "  " + 88 "=" + CR LF                   (a banner),
// where STAMP has the shape "yyyy-MM-dd hh:mm:ss:zzz" (or, with
// spdlog's pattern, the same shape).
struct Expected {
    std::string_view prefix;
    long records = 0;
    long banners = 0;
};

// What the files were found to hold.
struct Found {
    long files = 0;
    long records = 0;
    long banners = 0;
    long badLines = 0;
    std::string firstBad; // path and line number of the first bad line
};

// Tallies the lines of the given files against the record shape.
Found TallyFiles(const std::vector<std::string>& paths, std::string_view prefix);

// True when found matches expected; otherwise describes the difference.
bool Matches(const Found& found, const Expected& expected, std::string* why);

// The regular files directly in dir (depth 0) or in its subdirectories
// (depth 1) whose names begin with stem and end with suffix.
std::vector<std::string> FilesNamed(const std::string& dir, int depth, std::string_view stem,
                                    std::string_view suffix);

#endif // RVQLOG_BENCH_BENCHLINES_H

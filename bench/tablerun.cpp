// The speed table: every row at 1, 4 and 16 threads. In each repetition every
// row runs right after a run of its baseline, and its ratio is taken to
// that run: two figures measured moments apart, so that the load of the
// machine, which changes from second to second, touches both alike.
#include "runs.h"

#include "resultstable.h"
#include "timedrun.h"

#include <cstdio>
#include <cstdlib>

namespace {

const char* BaselineName(Baseline b)
{
    return b == Baseline::RawWrite ? "raw write(2)" : "raw open+write+close";
}

// The baseline must agree in thread count, kind and file layout, or the ratio would also measure
// that difference. The result is an index because it picks the count in written as well as the
// row.
size_t BaselineOf(const std::vector<TableRow>& rows, const TableRow& row)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].isBaseline && rows[i].threads == row.threads && rows[i].baseline == row.baseline
            && rows[i].perThread == row.perThread)
            return i;
    }
    return rows.size();
}

// Writes `records` records of the row over its threads; returns ns per record.
double Run(TableRow& row, int rep, long records, long* written)
{
    // Integer division drops the remainder, so what is really written is counted back from
    // perThread: 1000 records over 16 threads are 62 each, 992 in all. verify later gets this sum,
    // not the number requested.
    const long perThread = records / row.threads;
    *written += perThread * row.threads;
    return NsPerRecord(row.threads, perThread, [&](int thread, long count) { row.write(rep, thread, count); });
}

// Compares whole names. Null when the filter left the row out; the target that needs it is then
// skipped.
const RowResult* Find(const std::vector<RowResult>& results, const std::string& writer, int threads)
{
    for (const RowResult& r : results) {
        if (r.writer == writer && r.threads == threads)
            return &r;
    }
    return nullptr;
}

// met only picks the word printed; a missed target does not change what RunTable returns.
void PrintTarget(const char* zone, const std::string& target, const std::string& measured, bool met)
{
    std::printf("| %s | %s | %s | %s |\n", zone, target.c_str(), measured.c_str(), met ? "met" : "**missed**");
}

std::string Format(const char* format, double a, double b)
{
    // Longer text is cut at 159 bytes.
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The targets that compare two rows rather than a row with its baseline:
// ratios to the same baseline kind, or throughputs, by their medians.
void PrintTargetsAcrossRows(const std::vector<RowResult>& results, bool header)
{
    // These must equal the writer names of the rows character for character: a renamed row is no
    // longer found, and its target line drops out of the output.
    const std::string plain = "WriteLog type 0, main channel";
    const std::string each = plain + ", one name per thread";
    const std::string spdlog = "spdlog basic_file_sink_mt, flush_on(trace)";
    const std::string spdlogEach = spdlog + ", one logger per thread";
    const RowResult* plain1 = Find(results, plain, 1);
    const RowResult* plain16 = Find(results, plain, 16);
    const RowResult* each16 = Find(results, each, 16);
    const RowResult* spdlog16 = Find(results, spdlog, 16);
    const RowResult* spdlogEach16 = Find(results, spdlogEach, 16);
    const char* tz = std::getenv("TZ");
    const char* zone = tz ? tz : "unset";
    if (header) {
        std::printf("\n| TZ | Target across rows (16 threads) | Measured (medians) | |\n");
        std::printf("|---|---|---|---|\n");
    }
    if (each16 && spdlogEach16) {
        // Ratios are costs, so lower is better: 1.50 against 1.80 is met, a tie is missed.
        const double a = Median(each16->ratios), b = Median(spdlogEach16->ratios);
        PrintTarget(zone, "one name per thread ahead of spdlog, one flushing logger per thread",
                    Format("%.2f× against %.2f× raw write(2), one file per thread", a, b), a < b);
    }
    if (plain16 && plain1) {
        // Turns ns per record into records per second: a median of 500 ns is 2,000,000 records/s.
        // Higher is better here, and a tie is met.
        const double a = 1e9 / Median(plain16->nsPerRecord), b = 1e9 / Median(plain1->nsPerRecord);
        PrintTarget(zone, "one shared name at least the 1-thread throughput",
                    Format("%.0f against %.0f records/s", a, b), a >= b);
    }
    if (plain16 && spdlog16) {
        const double a = Median(plain16->ratios), b = Median(spdlog16->ratios);
        PrintTarget(zone, "one shared name ahead of spdlog's shared flushing logger",
                    Format("%.2f× against %.2f× raw write(2), one shared file", a, b), a < b);
    }
    std::fflush(stdout);
}

} // namespace

int RunTable(const BenchDirs& dirs, int reps, long perRep, long perRepOpenClose, bool header,
             const RowFilter& filter)
{
    std::vector<TableRow> rows;
    for (int threads : {1, 4, 16}) {
        if (filter.threads != 0 && filter.threads != threads)
            continue;
        for (TableRow& row : MakeRows(dirs, threads, perRep, perRepOpenClose)) {
            // Baselines stay whatever the filter says, since the ratios of the rows kept need
            // them. A row left out is cleaned up at once, because the loop at the end sees only
            // what is in rows.
            if (row.isBaseline || row.writer.find(filter.writer) != std::string::npos)
                rows.push_back(std::move(row));
            else
                row.cleanUp();
        }
    }

    // These three run parallel to rows. written also counts the warm-up, whose records are in the
    // files that verify checks.
    std::vector<long> written(rows.size(), 0);
    std::vector<std::vector<double>> ns(rows.size());
    std::vector<std::vector<double>> ratios(rows.size());
    // Repetition 0 warms up: files opened, caches filled. Not timed.
    for (size_t r = 0; r < rows.size(); ++r)
        Run(rows[r], 0, rows[r].perRep / 20, &written[r]);
    for (int rep = 1; rep <= reps; ++rep) {
        for (size_t r = 0; r < rows.size(); ++r) {
            TableRow& row = rows[r];
            // A baseline has its own turn and runs again before each row compared with it. Those
            // extra runs count in written[b], as they add to its files, but not in ns[b].
            const size_t b = row.isBaseline ? r : BaselineOf(rows, row);
            const double base = row.isBaseline ? 0 : Run(rows[b], rep, rows[b].perRep, &written[b]);
            ns[r].push_back(Run(row, rep, row.perRep, &written[r]));
            // 900 ns right after a baseline run of 600 ns gives 1.5.
            if (!row.isBaseline)
                ratios[r].push_back(ns[r].back() / base);
        }
    }

    const char* tz = std::getenv("TZ");
    std::vector<RowResult> results;
    int failures = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        TableRow& row = rows[r];
        RowResult res;
        res.zone = tz ? tz : "unset";
        res.threads = row.threads;
        res.writer = row.writer;
        res.nsPerRecord = ns[r];
        res.target = row.target;
        if (!row.isBaseline) {
            res.baseline = BaselineName(row.baseline);
            res.ratios = ratios[r];
        }
        res.records = written[r];
        res.onDisk = row.verify(written[r], &res.why);
        // Only a failed check on disk makes the result 1. The loop goes on, so that the other rows
        // are still checked and reported.
        if (!res.onDisk) {
            ++failures;
            std::fprintf(stderr, "FAILED: %s, %d threads: %s\n", row.writer.c_str(), row.threads,
                         res.why.c_str());
        }
        results.push_back(res);
    }
    // Only once every row is checked: the library keeps its files open.
    for (TableRow& row : rows)
        row.cleanUp();
    PrintTable(results, header);
    PrintTargetsAcrossRows(results, header);
    return failures ? 1 : 0;
}

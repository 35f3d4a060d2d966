// The speed table: every row at 1 and 4 threads. In each repetition every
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

size_t BaselineOf(const std::vector<TableRow>& rows, const TableRow& row)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].isBaseline && rows[i].threads == row.threads && rows[i].baseline == row.baseline)
            return i;
    }
    return rows.size();
}

// Writes `records` records of the row over its threads; returns ns per record.
double Run(TableRow& row, int rep, long records, long* written)
{
    const long perThread = records / row.threads;
    *written += perThread * row.threads;
    return NsPerRecord(row.threads, perThread, [&](int thread, long count) { row.write(rep, thread, count); });
}

} // namespace

int RunTable(const BenchDirs& dirs, int reps, long perRep, long perRepOpenClose, bool header,
             const RowFilter& filter)
{
    std::vector<TableRow> rows;
    for (int threads : {1, 4}) {
        if (filter.threads != 0 && filter.threads != threads)
            continue;
        for (TableRow& row : MakeRows(dirs, threads, perRep, perRepOpenClose)) {
            if (row.isBaseline || row.writer.find(filter.writer) != std::string::npos)
                rows.push_back(std::move(row));
            else
                row.cleanUp();
        }
    }

    std::vector<long> written(rows.size(), 0);
    std::vector<std::vector<double>> ns(rows.size());
    std::vector<std::vector<double>> ratios(rows.size());
    // Repetition 0 warms up: files opened, caches filled. Not timed.
    for (size_t r = 0; r < rows.size(); ++r)
        Run(rows[r], 0, rows[r].perRep / 20, &written[r]);
    for (int rep = 1; rep <= reps; ++rep) {
        for (size_t r = 0; r < rows.size(); ++r) {
            TableRow& row = rows[r];
            const size_t b = row.isBaseline ? r : BaselineOf(rows, row);
            const double base = row.isBaseline ? 0 : Run(rows[b], rep, rows[b].perRep, &written[b]);
            ns[r].push_back(Run(row, rep, row.perRep, &written[r]));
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
    return failures ? 1 : 0;
}

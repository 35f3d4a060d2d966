// Medians, ratios and the printed table.
#ifndef RVQLOG_BENCH_RESULTSTABLE_H
#define RVQLOG_BENCH_RESULTSTABLE_H

#include <string>
#include <vector>

double Median(std::vector<double> values);

struct RowResult {
    std::string zone; // the TZ the run had, "unset" when none
    int threads = 1;
    std::string writer;
    std::string baseline; // what the ratio is taken against; empty for a baseline
    std::vector<double> nsPerRecord; // one per repetition
    std::vector<double> ratios;      // one per repetition, to the baseline run just before
    double target = 0;
    long records = 0; // on disk, all repetitions
    bool onDisk = false;
    std::string why; // when not
};

// True when the row has a target and its median ratio is above it.
bool MissesTarget(const RowResult& row);

// Prints the results as a Markdown table (header first when asked).
void PrintTable(const std::vector<RowResult>& rows, bool header);

#endif // RVQLOG_BENCH_RESULTSTABLE_H

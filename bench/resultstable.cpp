/*
 * Reduces the repetitions of each row to medians and prints the rows as one Markdown table on
 * stdout. PrintTable takes the time and ratio from Median and the verdict from MissesTarget, so a
 * caller that tests a row judges it by the same rule as the table. No state is kept between calls.
 */
#include "resultstable.h"

#include <algorithm>
#include <cstdio>

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // Sorts the function's own copy, so the caller's repetitions keep their order. An even count
    // averages the two middle values: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

bool MissesTarget(const RowResult& row)
{
    return row.target > 0 && Median(row.ratios) > row.target;
}

void PrintTable(const std::vector<RowResult>& rows, bool header)
{
    if (header) {
        std::printf("| TZ | Threads | Writer | ns/record | records/s | Ratio | Target | On disk |\n");
        std::printf("|---|---:|---|---:|---:|---|---|---|\n");
    }
    for (const RowResult& row : rows) {
        const double ns = Median(row.nsPerRecord);
        char ratio[96];
        if (row.baseline.empty())
            std::snprintf(ratio, sizeof ratio, "1 (baseline)");
        else
            std::snprintf(ratio, sizeof ratio, "%.2f× %s", Median(row.ratios), row.baseline.c_str());
        char target[48] = "";
        if (row.target > 0)
            std::snprintf(target, sizeof target, "≤ %.2f× %s", row.target,
                          MissesTarget(row) ? "**missed**" : "met");
        char disk[160];
        if (row.onDisk)
            std::snprintf(disk, sizeof disk, "%ld whole", row.records);
        else
            std::snprintf(disk, sizeof disk, "**FAILED**: %s", row.why.c_str());
        // Records per second come from the median time: 250 ns gives 1e9 / 250 = 4,000,000. A row
        // without timings has a median of 0 and prints 0 instead of dividing by it.
        std::printf("| %s | %d | %s | %.0f | %.0f | %s | %s | %s |\n", row.zone.c_str(), row.threads,
                    row.writer.c_str(), ns, ns > 0 ? 1e9 / ns : 0.0, ratio, target, disk);
    }
    std::fflush(stdout);
}

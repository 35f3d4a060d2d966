// The records whose user-space instructions callgrind counts: one writer,
// one thread, a warmed-up file. scripts/callgrind.sh collects only inside
// CountedRecords and divides by the records written there.
#include "runs.h"

#include <cstdio>

namespace {

// Kept out of line and named, so that callgrind can collect inside it alone.
__attribute__((noinline)) void CountedRecords(TableRow& row, long records)
{
    row.write(1, 0, records);
}

} // namespace

int RunInstructions(const BenchDirs& dirs, long records, const RowFilter& filter)
{
    int failures = 0;
    for (TableRow& row : MakeRows(dirs, 1, records, records)) {
        if (filter.writer.empty() || row.writer.find(filter.writer) == std::string::npos) {
            row.cleanUp();
            continue;
        }
        // The file opened and the clock's second converted before counting.
        const long warmUp = records / 10 + 1;
        row.write(0, 0, warmUp);
        CountedRecords(row, records);
        std::string why;
        const bool onDisk = row.verify(warmUp + records, &why);
        std::printf("%s: %ld records counted, %s\n", row.writer.c_str(), records,
                    onDisk ? "all on disk, whole" : why.c_str());
        failures += onDisk ? 0 : 1;
        row.cleanUp();
    }
    return failures ? 1 : 0;
}

// Reads back everything that stresshost processes wrote and checks it line
// by line against the workload of stressload.h.
#ifndef RVQLOG_TESTS_LOADCHECK_H
#define RVQLOG_TESTS_LOADCHECK_H

#include "stressload.h"

#include <QMap>
#include <QString>
#include <QStringList>

struct LoadTally {
    long records = 0; // records the hosts were asked to write, all files
    long verified = 0; // records found whole, exactly once in every file due
    long lines = 0; // lines read, banner lines included
    long files = 0;
    long archives = 0; // local-mode archive copies among the files
    long filesOverLimit = 0; // files of more than 10 MiB plus one record
    long stampInversions = 0; // lines stamped earlier than the line before
    // Banner lines per channel file family, e.g. "Local0 main" -> 1.
    QMap<QString, int> banners;
    // Records per log and type: "Local0 type 2" -> count, from main and
    // debug files; compared with what the workload sends there.
    QMap<QString, long> perLogAndType;
    QMap<QString, long> expectedPerLogAndType;
    long faultCount = 0;
    QStringList faults; // the first few problems, in words
};

// Checks the log root base/Log/ and the shared direct file log below base
// against what the processes of the workload wrote.
LoadTally CheckLoad(const QString& base, const stress::Workload& workload);

#endif // RVQLOG_TESTS_LOADCHECK_H

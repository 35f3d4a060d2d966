// "rvqlog list": the logs of a tree, with their channels, first and last
// record and size.
#ifndef RVQLOG_TOOL_LISTCOMMAND_H
#define RVQLOG_TOOL_LISTCOMMAND_H

#include "logtree.h"
#include "recordfile.h"

#include <cstdio>

// One line per log name, by name, under a heading:
//   NAME  CHANNELS          FIRST                    LAST                     BYTES
//   Main  main,error        2024-03-04 23:59:58:125  2024-03-05 00:00:05:125  1234
// The times are of the first and the last record in the log's files
// (banner lines left out); BYTES is the size of all of them.
void ListLogs(const LogTree& tree, SkipReport& report, std::FILE* out = stdout);

#endif // RVQLOG_TOOL_LISTCOMMAND_H

// The library's diagnostics, caught from Qt's debug message stream.
#ifndef RVQLOG_BENCH_DIAGNOSTICS_H
#define RVQLOG_BENCH_DIAGNOSTICS_H

#include <string>

// Installs a Qt message handler that keeps the library's messages off the
// terminal and counts them by label (the text up to U+FF1A).
void CatchDiagnostics();

// "label ×count" for every label seen, one per line.
std::string DiagnosticsSummary();

// How many messages began with label.
long DiagnosticsWith(const std::string& label);

#endif // RVQLOG_BENCH_DIAGNOSTICS_H

// The direct file log's locks, for the fork handlers and the exit.
#ifndef RVQLOG_FILELOG_H
#define RVQLOG_FILELOG_H

// Take and release every lock of the direct file log around fork().
void LockFileLogsBeforeFork();
void UnlockFileLogsAfterFork();

// Builds the locks now rather than at the first record (see CRVApp's
// constructor for why).
void BuildFileLogLocks();

#endif // RVQLOG_FILELOG_H

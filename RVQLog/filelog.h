// The direct file log's locks, for the fork handlers.
#ifndef RVQLOG_FILELOG_H
#define RVQLOG_FILELOG_H

// Take and release every lock of the direct file log around fork().
void LockFileLogsBeforeFork();
void UnlockFileLogsAfterFork();

#endif // RVQLOG_FILELOG_H

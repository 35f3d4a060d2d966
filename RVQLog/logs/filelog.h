// The direct file log's locks, for the fork handlers and the exit.
#ifndef RVQLOG_FILELOG_H
#define RVQLOG_FILELOG_H

#include "disk/durability.h"

#include <QVector>

class LogLock;

// Take and release every lock of the direct file log around fork(), each
// through the fork handler's step for one lock.
void LockFileLogsBeforeFork(void (*take)(LogLock&));
void UnlockFileLogsAfterFork(void (*release)(LogLock&));

// For the window's thread: the files the direct file log wrote since the
// last call and has not synced, taken from every lock that is free now
// (the others are asked at the next sweep).
void TakeFileLogSyncJobs(QVector<SyncJob>& jobs);

// Builds the locks now rather than at the first record (see CRVApp's
// constructor for why).
void BuildFileLogLocks();

#endif // RVQLOG_FILELOG_H

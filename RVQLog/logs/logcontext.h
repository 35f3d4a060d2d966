// LogContext: what a log needs from the library for one record.
#ifndef RVQLOG_LOGCONTEXT_H
#define RVQLOG_LOGCONTEXT_H

#include "disk/durability.h"
#include "rvqlog_p.h"

#include <QString>
#include <QtGlobal>

// What a log needs from the library for one record, handed in by the
// registry instead of read from a global: the log root ("/app/Log/", empty
// while no base directory is known), the Debug switch (> 0: on) and the
// operator's file settings.
struct LogContext {
    const QString& strLogRoot;
    bool bDebug;
    qint64 nMaxFileSize = gFileMaxSize;  // a file this size is archived or replaced
    qint64 nHeartMSecs = gLogHeartMSecs; // interval of the existence test
    bool bSharedRotation = false;        // processes share the tree's files
    Durability durability = Durability::Off;
    // The calling thread's LogLock tag, when the caller has it at hand
    // (0: the lock looks it up).
    int nLockTag = 0;
};

#endif // RVQLOG_LOGCONTEXT_H

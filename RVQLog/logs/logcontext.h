// LogContext: what a log needs from the library for one record.
#ifndef RVQLOG_LOGCONTEXT_H
#define RVQLOG_LOGCONTEXT_H

#include "settings/settings.h"

#include <QString>

// What a log needs from the library for one record, handed in by the
// registry instead of read from a global: the log root ("/app/Log/", empty
// while no base directory is known) and the published settings the record
// sees, by reference: a published object never changes, so one record
// sees one reading of Debug.ini without a copy of its fields.
struct LogContext {
    const QString& strLogRoot;
    const Settings& settings;
    bool IsDebugOn() const { return settings.m_nDebug > 0; }
    // The calling thread's LogLock tag, when the caller has it at hand
    // (0: the lock looks it up).
    int nLockTag = 0;
};

#endif // RVQLOG_LOGCONTEXT_H

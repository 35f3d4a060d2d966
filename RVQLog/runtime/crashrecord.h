// The crash record: one error record in the log files when the host dies
// of a fatal signal or an uncaught exception. Opt-in: RVQLOG_CRASH_RECORD=1.
#ifndef RVQLOG_CRASHRECORD_H
#define RVQLOG_CRASHRECORD_H

#include <QString>

// Reads RVQLOG_CRASH_RECORD once, at the library's load. "1" installs the
// handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (on an
// alternate stack) and a std::terminate handler, each chaining to what the
// host had before; unset, empty or "0" changes nothing at all; any other
// value is reported ("崩溃记录设置无效：" and the value) and changes nothing.
void InstallCrashRecordIfAsked();

// Puts back the host's handlers, where ours are still the ones installed
// (a host that installed its own since keeps them). At unload.
void RemoveCrashRecord();

// Adds a log's error file, strLogRoot + name + "_Error.log", to the files
// a crash record is written to. Every registered log's error file gets
// the record, up to the first 64 logs. Under the registry lock; nothing
// when the crash record is off or the log root is not known. nNow is the
// registration's reading of the clock.
void AddCrashRecordLog(const QString& strLogRoot, const QString& strLogName, qint64 nNow);

// Takes the local time's offset from UTC at nNow (the calling call's one
// reading of the clock), which the record's time stamp uses (converting
// in a signal handler is not safe). At each registration and Debug.ini
// refresh, so a change of daylight saving time is followed within one
// refresh interval.
void NoteCrashRecordClock(qint64 nNow);

// Gives the calling thread an alternate signal stack when the crash record
// is on and the thread has none, so that its stack overflow is recorded.
// Once per thread, at its first call into the library.
void PrepareCrashRecordStack();

#endif // RVQLOG_CRASHRECORD_H

/*
 * rvqlog.h - the interface of libRVQLog.so.1.
 *
 * A host registers named logs and hands them text records; the library
 * writes each record as one time-stamped UTF-8 line ending in CR LF into
 * the files of that log below the log root (by default "Log/" beside the
 * application):
 *
 *   Log/2024-03-05/Main.log          every record of the day
 *   Log/2024-03-05/Main_Debug.log    debug records, when kept apart
 *   Log/Main_Error.log               error records of all days
 *   Log/Main_Operator.log            operation records of all days
 *
 * All text is NUL-terminated UTF-8; a null pointer stands for the empty
 * text. Every function may be called from any thread. This header is
 * valid C and C++.
 */
#ifndef RVQLOG_H
#define RVQLOG_H

#if defined(RVQLOG_BUILDING_LIBRARY)
#  define RVQLOG_EXPORT __attribute__((visibility("default")))
#else
#  define RVQLOG_EXPORT
#endif

/* The record type given to WriteLog. Any other value is accepted and
 * written as an unmarked record. */
typedef enum enLogType {
    ELT_Log_ALL = 0,      /* unmarked record, main file only */
    ELT_Log_Debug = 1,    /* " ~调试：" - dropped unless Debug.ini switches it on */
    ELT_Log_Error = 2,    /* " ×错误：" - main file and NAME_Error.log */
    ELT_Log_File = 3,     /* unmarked record, main file only */
    ELT_Log_Operator = 4, /* " √操作：" - main file and NAME_Operator.log */
    ELT_Log_KeyDown = 5,  /* " *按键：" */
    ELT_Log_Common = 6    /* " +普通：" */
} enLogType;

#ifdef __cplusplus
/* The library's own classes; their definitions are private to it. */
class CRVLog;
class CRVApp;
extern "C" {
#endif

/* Registers the log szLogName in the mode that Debug.ini's ServerLog chose
 * (local mode without it). Registering a name twice changes nothing.
 * Returns 1. */
RVQLOG_EXPORT int Initial(const char* szLogName);

/* Registers szLogName in local mode (nServerLog 0: one daily file,
 * archived at 10 MiB) or server mode (any other value: a new time-named
 * file at start, at 10 MiB and at midnight). Returns 1. */
RVQLOG_EXPORT int InitialEx(const char* szLogName, int nServerLog);

/* As InitialEx; when the library was loaded before the host's
 * QCoreApplication existed, the first call with a path of two or more
 * characters makes szLogPath the base directory (the log root becomes
 * szLogPath/Log/). Returns 1. */
RVQLOG_EXPORT int InitialAndLogPath(const char* szLogName, int nServerLog,
                                    const char* szLogPath);

/* Writes one record of type nLogType (an enLogType value) to the log
 * szLogName. The line is in its file when the call returns. Names are
 * matched exactly; records for unknown names are dropped. Returns 1;
 * failures are reported on Qt's debug message stream. */
RVQLOG_EXPORT int WriteLog(const char* szLogName, int nLogType, const char* szLog);

/* Appends one record to the file szFilePath, whose directory must exist;
 * a file of 10 MiB or more is emptied first. Returns 1 when the line was
 * written, 0 when the file could not be opened. */
RVQLOG_EXPORT int WriteFileLog(const char* szFilePath, const char* szLog);

/* The Debug key of Debug.ini as last read; 0 without the file. */
RVQLOG_EXPORT int GetDebug(void);

/* Copies the LocalIP key of Debug.ini, NUL-terminated, into szIP.
 * Returns 1 when copied, 0 when no address is configured, -1 when nsize
 * is 0 or less, -2 when szIP is null, -3 when the address and its
 * terminating zero do not fit in nsize bytes. */
RVQLOG_EXPORT int GetLocalIPFromIni(char* szIP, int nsize);

#ifdef __cplusplus
}
#endif

#endif /* RVQLOG_H */

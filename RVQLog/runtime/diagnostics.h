// The library's diagnostics, and how they meet the host's message handler.
#ifndef RVQLOG_DIAGNOSTICS_H
#define RVQLOG_DIAGNOSTICS_H

#include <QLoggingCategory>
#include <QString>

// "rvqlog": its debug level says whether the library's diagnostics are
// sent at all, so that a host silences exactly them with
// QT_LOGGING_RULES="rvqlog.debug=false" (or QLoggingCategory::setFilterRules).
// The messages themselves keep Qt's "default" category: Qt's default
// output, and a handler's text, stay what they were. Defined before
// theApp (instance.cpp), so it outlives it.
extern const QLoggingCategory gcatDiagnostics;

// Sends label + value to Qt's debug message stream as one message, with
// no quotes and no blank between them:
//   Diagnose("文件打开失败：", "/a/b.log") -> qDebug "文件打开失败：/a/b.log"
//
// A host's message handler may call back into the library, so a message
// never reaches Qt while a call of the C interface runs on this thread
// (it may hold one of the library's locks):
// - raised during a call, the message waits, and goes to Qt when the
//   outermost call ends (SendHeldDiagnostics), in order;
// - raised while this thread is inside Qt's stream for one of the
//   library's own messages (handler -> WriteLog -> new diagnostic), it
//   goes to standard error instead, so diagnostics cannot feed on
//   themselves;
// - otherwise (the library's load, its unload, in-process callers) it
//   goes to Qt at once.
// Nothing is sent while gcatDiagnostics has debug messages off.
void Diagnose(const char* szLabel, const QString& strValue);

// Sends the diagnostics held back during this thread's call. Called by the
// outermost call as it ends (LibraryCall).
[[gnu::cold]] void SendHeldDiagnostics();

#endif // RVQLOG_DIAGNOSTICS_H

// The library's diagnostics, and how they meet the host's message handler.
#ifndef RVQLOG_DIAGNOSTICS_H
#define RVQLOG_DIAGNOSTICS_H

#include <QString>

// Sends label + value to Qt's debug message stream as one message, with
// no quotes and no blank between them:
//   Diagnose("文件打开失败：", "/a/b.log") -> qDebug "文件打开失败：/a/b.log"
//
// A host's message handler may call back into the library, so a message
// never reaches Qt while this thread holds one of the library's locks:
// - while a DiagnosticsHold lives on this thread, the message waits, and
//   goes to Qt when the outermost hold ends, after the lock is released;
// - raised while this thread is inside Qt's stream for one of the
//   library's own messages (handler -> WriteLog -> new diagnostic), it
//   goes to standard error instead, so diagnostics cannot feed on
//   themselves;
// - otherwise it goes to Qt at once.
void Diagnose(const char* szLabel, const QString& strValue);

// Holds back this thread's diagnostics for its lifetime. Declared just
// before a library lock is taken in the same scope, it ends after the lock
// is released and then sends what was held, in order. Holds nest.
class DiagnosticsHold {
public:
    DiagnosticsHold();
    ~DiagnosticsHold();
    DiagnosticsHold(const DiagnosticsHold&) = delete;
    DiagnosticsHold& operator=(const DiagnosticsHold&) = delete;
};

#endif // RVQLOG_DIAGNOSTICS_H

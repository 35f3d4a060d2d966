// The seven functions of the C interface. Each decodes its UTF-8 arguments
// (a null pointer is the empty text) and hands them to theApp. A call that
// comes while the library is closing (threads still running at exit)
// returns at once: registration and writing 1, as always, the direct file
// log 0 (not written), GetDebug 0 and GetLocalIPFromIni 0 (no address).
#include "crvapp.h"
#include "librarycalls.h"
#include "rvqlog_p.h"
#include "format/continuationlines.h"
#include "format/utf8text.h"

#include <memory>
#include <pthread.h>

namespace {

// Runs body with the calling thread's state unless the library is closing;
// then gives nRefused.
//
// Cancellation is deferred for the call (see runtime/cancellation.h): an
// asynchronous cancel that came meanwhile acts as the type is put back
// here, after every lock is let go and outside any destructor (an
// unwinding destructor ends the process). Switching to the type a thread
// already has changes nothing, and costs no atomic update.
template <typename Body>
int IfOpen(int nRefused, Body body)
{
    int nCancelType = PTHREAD_CANCEL_DEFERRED;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &nCancelType);
    int result;
    {
        const LibraryCall call;
        result = call.Admitted() ? body(call.Thread()) : nRefused;
    }
    if (nCancelType != PTHREAD_CANCEL_DEFERRED)
        pthread_setcanceltype(nCancelType, nullptr);
    return result;
}

} // namespace

extern "C" {

int Initial(const char* szLogName)
{
    return IfOpen(1, [&](ThreadState&) {
        HoldOffCancellation();
        return theApp.Initial(QString::fromUtf8(szLogName));
    });
}

int InitialEx(const char* szLogName, int nServerLog)
{
    return IfOpen(1, [&](ThreadState&) {
        HoldOffCancellation();
        return theApp.InitialEx(QString::fromUtf8(szLogName), nServerLog, QString());
    });
}

int InitialAndLogPath(const char* szLogName, int nServerLog, const char* szLogPath)
{
    return IfOpen(1, [&](ThreadState&) {
        HoldOffCancellation();
        return theApp.InitialEx(QString::fromUtf8(szLogName), nServerLog,
                                QString::fromUtf8(szLogPath));
    });
}

int WriteLog(const char* szLogName, int nLogType, const char* szLog)
{
    return IfOpen(1, [&](ThreadState& thread) {
        const Utf8Arg text(szLog);
        return theApp.WriteLog(thread, szLogName, nLogType, text.View());
    });
}

int WriteFileLog(const char* szFilePath, const char* szLog)
{
    return IfOpen(0, [&](ThreadState&) {
        HoldOffCancellation();
        const Utf8Arg text(szLog);
        // As the call's other settings: the ones published last.
        std::unique_ptr<char[]> marked;
        if (theApp.Current().m_bContinuationLines)
            return theApp.WriteFileLog(szFilePath, ContinuedText(text.View(), marked));
        return theApp.WriteFileLog(szFilePath, text.View());
    });
}

int GetDebug(void)
{
    return IfOpen(0, [&](ThreadState&) {
        return theApp.Current().m_nDebug;
    });
}

int GetLocalIPFromIni(char* szIP, int nsize)
{
    return IfOpen(0, [&](ThreadState&) {
        return theApp.GetLocalIPFromIni(szIP, nsize);
    });
}

} // extern "C"

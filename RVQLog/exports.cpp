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

// Runs body unless the library is closing; then gives nRefused.
//
// Cancellation (pthread_cancel) is held off for the whole call: write(2)
// and open(2) are cancellation points, and a thread unwound there would
// keep its log's lock for ever. A cancel that came meanwhile acts at the
// thread's next cancellation point after the call, or, with asynchronous
// cancellation, as the state is restored here: after every lock is let
// go, and outside any destructor (an unwinding destructor ends the
// process).
template <typename Body>
int IfOpen(int nRefused, Body body)
{
    int nCancelState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &nCancelState);
    int result;
    {
        const LibraryCall call;
        result = call.Admitted() ? body() : nRefused;
    }
    pthread_setcancelstate(nCancelState, nullptr);
    return result;
}

} // namespace

extern "C" {

int Initial(const char* szLogName)
{
    return IfOpen(1, [&] {
        return theApp.Initial(QString::fromUtf8(szLogName));
    });
}

int InitialEx(const char* szLogName, int nServerLog)
{
    return IfOpen(1, [&] {
        return theApp.InitialEx(QString::fromUtf8(szLogName), nServerLog, QString());
    });
}

int InitialAndLogPath(const char* szLogName, int nServerLog, const char* szLogPath)
{
    return IfOpen(1, [&] {
        return theApp.InitialEx(QString::fromUtf8(szLogName), nServerLog,
                                QString::fromUtf8(szLogPath));
    });
}

int WriteLog(const char* szLogName, int nLogType, const char* szLog)
{
    return IfOpen(1, [&] {
        const Utf8Arg text(szLog);
        return theApp.WriteLog(szLogName, nLogType, text.View());
    });
}

int WriteFileLog(const char* szFilePath, const char* szLog)
{
    return IfOpen(0, [&] {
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
    return IfOpen(0, [&] {
        return theApp.Current().m_nDebug;
    });
}

int GetLocalIPFromIni(char* szIP, int nsize)
{
    return IfOpen(0, [&] {
        return theApp.GetLocalIPFromIni(szIP, nsize);
    });
}

} // extern "C"

/*
 * Routes each diagnostic by the calling thread's state: straight to Qt, into a list kept for that
 * thread, or to standard error. Diagnose picks the route from tThreadState, and
 * SendHeldDiagnostics later empties the list through SendToQt. List and flags are thread-local, so
 * no lock guards them.
 */
#include "runtime/diagnostics.h"

#include "runtime/cancellation.h"
#include "runtime/threadstate.h"

#include <QByteArray>
#include <QDebug>
#include <QStringList>

#include <memory>
#include <new>

#include <cerrno>
#include <unistd.h>

namespace {

void SendToQt(const QString& strMessage)
{
    tThreadState.bInQtStream = true;
    qDebug().noquote().nospace() << strMessage;
    tThreadState.bInQtStream = false;
}

// One write(2) per message: nothing here can call back into the host.
void SendToStandardError(const QString& strMessage)
{
    const QByteArray line = strMessage.toUtf8() + '\n';
    const char* data = line.constData();
    size_t left = size_t(line.size());
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // A short write, say 10 of 25 bytes, leaves 15 for the next pass.
        data += n;
        left -= size_t(n);
    }
}

void HoldBack(ThreadState& thread, const QString& strMessage)
{
    if (!thread.pHeldDiagnostics)
        thread.pHeldDiagnostics = new (std::nothrow) QStringList;
    if (thread.pHeldDiagnostics)
        thread.pHeldDiagnostics->append(strMessage);
    else
        SendToStandardError(strMessage);
}

} // namespace

void Diagnose(const char* szLabel, const QString& strValue)
{
    if (!gcatDiagnostics.isDebugEnabled())
        return;
    ThreadState& thread = tThreadState;
    const QString message = QString::fromUtf8(szLabel) + strValue;
    // Tested before nCalls: when a handler calls back in, both hold, and queueing its message
    // could keep the loop in SendHeldDiagnostics going without end.
    if (thread.bInQtStream)
        SendToStandardError(message);
    else if (thread.nCalls > 0)
        HoldBack(thread, message);
    else
        SendToQt(message);
}

void SendHeldDiagnostics()
{
    HoldOffCancellation(); // the host's handler may reach any cancellation point
    ThreadState& thread = tThreadState;
    // Taken off first: a handler's calls into the library hold their own.
    while (thread.pHeldDiagnostics) {
        // Owns the list from here, so it is freed even if a handler throws.
        const std::unique_ptr<QStringList> held(thread.pHeldDiagnostics);
        thread.pHeldDiagnostics = nullptr;
        for (const QString& message : qAsConst(*held))
            SendToQt(message);
    }
}

#include "diagnostics.h"

#include <QByteArray>
#include <QDebug>
#include <QStringList>

#include <memory>
#include <new>

#include <cerrno>
#include <unistd.h>

namespace {

// Trivially destructible, so that it is safe to touch at any point of a
// thread's or the process's exit, also after thread-local destructors ran.
struct ThreadDiagnostics {
    int nHolds;
    bool bInQtStream;
    QStringList* pending; // made by the first held message, freed on sending
};

thread_local ThreadDiagnostics t_diagnostics = {0, false, nullptr};

void SendToQt(const QString& strMessage)
{
    t_diagnostics.bInQtStream = true;
    qDebug().noquote().nospace() << strMessage;
    t_diagnostics.bInQtStream = false;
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
        data += n;
        left -= size_t(n);
    }
}

void HoldBack(const QString& strMessage)
{
    if (!t_diagnostics.pending)
        t_diagnostics.pending = new (std::nothrow) QStringList;
    if (t_diagnostics.pending)
        t_diagnostics.pending->append(strMessage);
    else
        SendToStandardError(strMessage);
}

} // namespace

void Diagnose(const char* szLabel, const QString& strValue)
{
    const QString message = QString::fromUtf8(szLabel) + strValue;
    if (t_diagnostics.bInQtStream)
        SendToStandardError(message);
    else if (t_diagnostics.nHolds > 0)
        HoldBack(message);
    else
        SendToQt(message);
}

DiagnosticsHold::DiagnosticsHold()
{
    ++t_diagnostics.nHolds;
}

DiagnosticsHold::~DiagnosticsHold()
{
    if (--t_diagnostics.nHolds > 0 || !t_diagnostics.pending)
        return;
    // Taken off first: a handler's calls into the library make holds of
    // their own on this thread.
    const std::unique_ptr<QStringList> pending(t_diagnostics.pending);
    t_diagnostics.pending = nullptr;
    for (const QString& message : qAsConst(*pending))
        SendToQt(message);
}

#include "diagnostics.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

// A run that fails on every record of a long input would otherwise hold
// a message per record; the first ones say what went wrong.
const int kMaxHeld = 1000;

MessageMode g_mode = MessageMode::OnFailure;
bool g_bOpenFailed = false;
QByteArrayList g_held;
int g_nDropped = 0;

void Route(QtMsgType, const QMessageLogContext&, const QString& strMessage)
{
    if (strMessage.startsWith(QStringLiteral("文件打开失败：")))
        g_bOpenFailed = true;
    const QByteArray line = "rvqlog: " + strMessage.toUtf8() + '\n';
    if (g_mode == MessageMode::Always)
        std::fputs(line.constData(), stderr);
    else if (g_mode == MessageMode::OnFailure && g_held.size() < kMaxHeld)
        g_held << line;
    else if (g_mode == MessageMode::OnFailure)
        ++g_nDropped;
}

} // namespace

void RouteLibraryMessages(MessageMode mode)
{
    g_mode = mode;
    qInstallMessageHandler(Route);
}

void ShowHeldMessages()
{
    for (const QByteArray& line : g_held)
        std::fputs(line.constData(), stderr);
    if (g_nDropped > 0)
        std::fprintf(stderr, "rvqlog: %d more messages of the library left out\n", g_nDropped);
    g_held.clear();
    g_nDropped = 0;
}

bool TakeOpenFailure()
{
    const bool bFailed = g_bOpenFailed;
    g_bOpenFailed = false;
    return bFailed;
}

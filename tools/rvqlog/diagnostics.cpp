#include "diagnostics.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace {

bool g_bQuiet = false;
bool g_bOpenFailed = false;

void Route(QtMsgType, const QMessageLogContext&, const QString& strMessage)
{
    if (strMessage.startsWith(QStringLiteral("文件打开失败：")))
        g_bOpenFailed = true;
    if (!g_bQuiet)
        std::fprintf(stderr, "rvqlog: %s\n", strMessage.toUtf8().constData());
}

} // namespace

void RouteLibraryMessages(bool bQuiet)
{
    g_bQuiet = bQuiet;
    qInstallMessageHandler(Route);
}

bool TakeOpenFailure()
{
    const bool bFailed = g_bOpenFailed;
    g_bOpenFailed = false;
    return bFailed;
}

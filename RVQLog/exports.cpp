// The seven functions of the C interface. Each decodes its UTF-8 arguments
// (a null pointer is the empty text) and hands them to theApp.
#include "crvapp.h"
#include "rvqlog_p.h"

extern "C" {

int Initial(const char* szLogName)
{
    return theApp.Initial(QString::fromUtf8(szLogName));
}

int InitialEx(const char* szLogName, int nServerLog)
{
    return theApp.InitialEx(QString::fromUtf8(szLogName), nServerLog, QString());
}

int InitialAndLogPath(const char* szLogName, int nServerLog, const char* szLogPath)
{
    return theApp.InitialEx(QString::fromUtf8(szLogName), nServerLog,
                            QString::fromUtf8(szLogPath));
}

int WriteLog(const char* szLogName, int nLogType, const char* szLog)
{
    const Utf8Arg name(szLogName);
    const Utf8Arg text(szLog);
    return theApp.WriteLog(name.View(), nLogType, text.View());
}

int WriteFileLog(const char* szFilePath, const char* szLog)
{
    const Utf8Arg text(szLog);
    return theApp.WriteFileLog(QString::fromUtf8(szFilePath), text.View());
}

int GetDebug(void)
{
    return theApp.m_nDebug.load();
}

int GetLocalIPFromIni(char* szIP, int nsize)
{
    return theApp.GetLocalIPFromIni(szIP, nsize);
}

} // extern "C"

// The direct file log: one record appended to a file the host names.
#include "crvapp.h"

#include "clock.h"
#include "diagnostics.h"
#include "logfile.h"
#include "rvqlog_p.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Serialises every direct file log of the process, so records from several
// threads reach a shared file whole. Built on first use (thread-safe static
// initialisation, also when the first calls race) and destroyed at exit.
QMutex& FileLogMutex()
{
    static QMutex mutex;
    return mutex;
}

// Read only under FileLogMutex().
LocalClock& FileLogClock()
{
    static LocalClock clock;
    return clock;
}

} // namespace

int CRVApp::WriteFileLog(const QString& strFilePath, std::string_view strLog)
{
    const DiagnosticsHold hold;
    QMutexLocker lock(&FileLogMutex());
    const ClockReading now = FileLogClock().Read();
    LogFile file;
    file.SetFileName(strFilePath);
    if (!file.Open(LogFile::AnyPath)) {
        Diagnose("文件打开失败：", strFilePath);
        return 0;
    }
    if (file.Size() > gFileMaxSize - 1) {
        file.Close();
        QFile::remove(strFilePath);
        if (!file.Open(LogFile::AnyPath))
            return 0;
    }
    WriteString2File(file, now, LogTypePrefix(ELT_Log_File), strLog);
    return 1;
}

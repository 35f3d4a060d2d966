// Feeds fuzzed bytes to the Debug.ini reader and checks what its settings
// may and may not change.
//
// Each input is written to the base directory's Debug.ini, and a fresh
// application object (the library's own class, linked in) reads it at the
// base-directory setup of its first registration, runs the retention pass
// with the period it found, registers two logs and writes a record of
// every type. theApp, whose log root those logs use, gets one record per
// input too, so that its heart-beat refresh reads the fuzzed file as well.
#include "crvapp.h"
#include "rvqlog.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

Sandbox g_box;
long g_runs = 0;

QString LogRoot()
{
    return g_box.base + QStringLiteral("/Log/");
}

// Entries the retention pass must never delete, whatever the period: a
// date directory in the future and a directory whose name is no date.
const QString kFutureDay = QStringLiteral("2099-01-01");
const QString kNotADate = QStringLiteral("backup");

void PlantKeepers()
{
    QDir().mkpath(LogRoot() + kFutureDay);
    QDir().mkpath(LogRoot() + kNotADate);
}

// Qt keeps parsed INI files and re-reads one only when its size or time
// stamp changed; every input gets a time stamp of its own.
void WriteIni(const uint8_t* data, size_t size)
{
    const QString path = g_box.base + QStringLiteral("/Debug.ini");
    WriteWholeFile(path, QByteArray(reinterpret_cast<const char*>(data), int(size)));
    const timespec stamps[2]
        = { { time_t(1000000000 + g_runs), 0 }, { time_t(1000000000 + g_runs), 0 } };
    Require(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), stamps, 0) == 0,
        "time stamp of Debug.ini");
}

void CheckApp(CRVApp& app)
{
    // The log root is fixed before this read and no setting moves it.
    Require(app.m_strLogDir == LogRoot(), "LogDirName never moves the log root");
    const QByteArray ip = app.Current().m_strLocalIP.toUtf8();
    for (int nsize : { -1, 0, 1, ip.size(), ip.size() + 1, 64 }) {
        if (nsize > 4096)
            continue;
        RequireLocalIPAnswer(
            [&app](char* sz, int n) { return app.GetLocalIPFromIni(sz, n); }, ip, nsize, false);
    }
    RequireLocalIPAnswer(
        [&app](char* sz, int n) { return app.GetLocalIPFromIni(sz, n); }, ip, 16, true);
}

void CheckSandbox()
{
    RequireOnly(g_box.root, { QStringLiteral("base"), QStringLiteral("cwd") });
    RequireOnly(g_box.cwd, {});
    RequireOnly(g_box.base, { QStringLiteral("Debug.ini"), QStringLiteral("Log") });
    Require(QDir(LogRoot() + kFutureDay).exists() && QDir(LogRoot() + kNotADate).exists(),
        "the retention pass deletes past date directories only");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_box = MakeSandbox("fuzz-config");
    const QByteArray base = QFile::encodeName(g_box.base);
    Require(InitialAndLogPath("Global", 0, base.constData()) == 1, "first registration");
    PlantKeepers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ++g_runs;
    WriteIni(data, size);
    {
        CRVApp app;
        Require(app.InitialEx(QStringLiteral("Cfg"), 0, g_box.base) == 1, "InitialEx returns 1");
        Require(app.Initial(QStringLiteral("CfgInitial")) == 1, "Initial returns 1");
        CheckApp(app);
        for (int type = 0; type <= 6; ++type) {
            Require(app.WriteLog("Cfg", type, "record") == 1, "WriteLog returns 1");
            Require(app.WriteLog("CfgInitial", type, "record") == 1, "WriteLog returns 1");
        }
    }
    Require(WriteLog("Global", ELT_Log_Common, "record") == 1, "WriteLog returns 1");
    CheckSandbox();
    if (g_runs % 2048 == 0)
        RemoveClosedFiles(LogRoot());
    return 0;
}

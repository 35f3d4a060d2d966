// Drives the seven C functions with fuzzed sequences of calls, names, types
// and texts, and checks what each call promises.
//
// The library's state lasts as long as the process, so the run is kept
// bounded: names come from a fixed list (the registry can only grow), the
// direct file log writes only to a fixed set of paths inside the sandbox,
// path arguments of registrations are relative to the sandbox's working
// directory (the base directory is set once, at start-up, and they must be
// ignored), and files the library has closed are deleted now and then.
#include "rvqlog.h"
#include "sandbox.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>

#include <cstdint>
#include <string>
#include <vector>

namespace {

Sandbox g_box;
long g_runs = 0;

const QByteArray kLocalIP = "10.0.0.1";

// Names as hosts might pass them: equal but for case, not UTF-8, with a
// byte-order mark, with "/" or "..", with "%" markers; null and empty.
const char* const kNames[] = {
    nullptr,
    "",
    "Main",
    "main",
    "日志",
    "Server",
    "a/b",
    "..",
    "../up",
    "%1%2",
    "\xff\xfe",
    "a\xc3",
    "\xef\xbb\xbfMain",
};
constexpr int kNameCount = int(sizeof(kNames) / sizeof(kNames[0]));

struct FileTarget {
    QByteArray path; // below the base directory; null for a null pointer
    bool opens; // whether WriteFileLog can open it
};
std::vector<FileTarget> g_fileTargets;

const char* PickName(FuzzedDataProvider& in)
{
    return kNames[in.ConsumeIntegralInRange(0, kNameCount - 1)];
}

int PickType(FuzzedDataProvider& in)
{
    return in.ConsumeBool() ? in.ConsumeIntegralInRange(-1, 8) : in.ConsumeIntegral<int>();
}

std::string PickText(FuzzedDataProvider& in)
{
    if (in.ConsumeIntegralInRange(0, 63) == 0) {
        // Now and then a record of up to 256 KiB, so files fill up and roll.
        const size_t size = in.ConsumeIntegralInRange<size_t>(0, 256 << 10);
        return std::string(size, char(in.ConsumeIntegralInRange(0x20, 0x7e)));
    }
    return in.ConsumeRandomLengthString(2048);
}

// The newest date directory's main file of the local log "Main".
QString MainDailyFile()
{
    const QDir root(g_box.base + QStringLiteral("/Log"));
    // The log root holds no directories but the date directories.
    QStringList dates = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (dates.isEmpty())
        return QString();
    dates.sort();
    return root.filePath(dates.last() + QStringLiteral("/Main.log"));
}

// A record of Main is in its file when WriteLog returns: the file ends in
// the text as stored, then CR LF.
void RequireLastLineOfMain(const std::string& text)
{
    const QByteArray tail = StoredUtf8(text.c_str()) + "\r\n";
    QFile f(MainDailyFile());
    if (!f.open(QIODevice::ReadOnly))
        return; // removed by the clean-up; the library finds out later
    Require(
        f.size() >= tail.size() && f.seek(f.size() - tail.size()) && f.read(tail.size()) == tail,
        "a record is in its file when WriteLog returns");
}

void CheckSandbox()
{
    RequireOnly(g_box.root, { QStringLiteral("base"), QStringLiteral("cwd") });
    RequireOnly(g_box.cwd, {});
    RequireOnly(g_box.base,
        { QStringLiteral("Debug.ini"), QStringLiteral("Log"), QStringLiteral("direct") });
    RequireOnly(g_box.base + QStringLiteral("/direct"),
        { QStringLiteral("a.log"), QStringLiteral("日志.log"), QStringLiteral("b.log"),
            QStringLiteral("sub") });
    // The registry is bounded by the list of names, and so are the files
    // it keeps open: four per log, plus what the process had anyway.
    Require(OpenDescriptorCount() < 4 * kNameCount + 32, "no descriptor leaks");
}

void RunCall(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
        Require(Initial(PickName(in)) == 1, "Initial returns 1");
        break;
    case 1: {
        const char* name = PickName(in);
        Require(InitialEx(name, in.ConsumeIntegral<int>()) == 1, "InitialEx returns 1");
        break;
    }
    case 2: {
        const char* name = PickName(in);
        const int mode = in.ConsumeIntegral<int>();
        const std::string path = in.ConsumeBool() ? "rel/" + in.ConsumeRandomLengthString(64) : "";
        Require(InitialAndLogPath(name, mode, path.empty() ? nullptr : path.c_str()) == 1,
            "InitialAndLogPath returns 1");
        break;
    }
    case 3:
    case 4: {
        const char* name = PickName(in);
        const int type = PickType(in);
        const std::string text = PickText(in);
        Require(WriteLog(name, type, text.c_str()) == 1, "WriteLog returns 1");
        if (name && std::string(name) == "Main" && type != ELT_Log_Debug)
            RequireLastLineOfMain(text);
        break;
    }
    case 5: {
        const FileTarget& target
            = g_fileTargets[in.ConsumeIntegralInRange<size_t>(0, g_fileTargets.size() - 1)];
        const std::string text = PickText(in);
        const int rc
            = WriteFileLog(target.path.isNull() ? nullptr : target.path.constData(), text.c_str());
        Require(rc == (target.opens ? 1 : 0), "WriteFileLog result");
        break;
    }
    case 6:
        Require(GetDebug() == 1, "GetDebug gives the Debug setting");
        break;
    case 7: {
        const int nsize = in.ConsumeIntegralInRange(-2, 24);
        RequireLocalIPAnswer(GetLocalIPFromIni, kLocalIP, nsize, in.ConsumeBool());
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_box = MakeSandbox("fuzz-api");
    // Debug records on and in files of their own; Initial registers in
    // server mode.
    WriteWholeFile(g_box.base + QStringLiteral("/Debug.ini"),
        "[system]\nDebug=1\nMergeDebugLog=0\nServerLog=1\nLocalIP=" + kLocalIP + "\n");
    const QByteArray direct = QFile::encodeName(g_box.base) + "/direct";
    Require(QDir().mkpath(QString::fromUtf8(direct + "/sub")), "direct file log directory");
    g_fileTargets = {
        { direct + "/a.log", true },
        { direct + "/日志.log", true },
        { direct + "/sub/../b.log", true },
        { direct + "/missing/x.log", false },
        { direct + "/sub", false },
        { "", false },
        { QByteArray(), false },
    };
    const QByteArray base = QFile::encodeName(g_box.base);
    Require(InitialAndLogPath("Main", 0, base.constData()) == 1, "first registration");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    for (int calls = 0; calls < 64 && in.remaining_bytes() > 0; ++calls)
        RunCall(in);
    if (++g_runs % 2048 == 0) {
        CheckSandbox();
        RemoveClosedFiles(g_box.base + QStringLiteral("/Log"));
        RemoveClosedFiles(g_box.base + QStringLiteral("/direct"));
    }
    return 0;
}

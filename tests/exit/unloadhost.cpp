// A host that opens and closes the library again and again: each time it
// registers a local and a server-mode log, writes to every channel and to
// a direct file log, and closes the library. It counts its open file
// descriptors before the first cycle and after each one.
//
//   unloadhost LIBRARY BASE CYCLES
// Prints "cycles=N descriptors_before=N descriptors_after=N still_loaded=N".
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <dlfcn.h>

namespace {

int OpenDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int n = 0;
    while (readdir(dir))
        ++n;
    closedir(dir);
    return n;
}

template <typename Fn> Fn Resolve(void* library, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(library, name));
}

// One load, a record on every channel, one unload. False when the library
// cannot be loaded or lacks a function.
bool Cycle(const char* path, const std::string& base, int cycle)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    const auto initialAndLogPath
        = Resolve<int (*)(const char*, int, const char*)>(library, "InitialAndLogPath");
    const auto initialEx = Resolve<int (*)(const char*, int)>(library, "InitialEx");
    const auto writeLog = Resolve<int (*)(const char*, int, const char*)>(library, "WriteLog");
    const auto writeFileLog = Resolve<int (*)(const char*, const char*)>(library, "WriteFileLog");
    const bool found = initialAndLogPath && initialEx && writeLog && writeFileLog;
    if (found) {
        const std::string text = "cycle " + std::to_string(cycle);
        initialAndLogPath("Main", 0, base.c_str());
        initialEx("Srv", 1);
        for (int type : { 0, 1, 2, 4 })
            writeLog("Main", type, text.c_str());
        writeLog("Srv", 0, text.c_str());
        writeLog("Srv", 1, text.c_str());
        writeFileLog((base + "/direct.log").c_str(), text.c_str());
    }
    dlclose(library);
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LIBRARY BASE CYCLES\n", argv[0]);
        return 2;
    }
    // Linked to Qt like the hosts that open the library, so that Qt stays
    // loaded between the cycles and only the library comes and goes.
    std::fprintf(stderr, "Qt %s\n", qVersion());
    const int cycles = std::atoi(argv[3]);
    const int before = OpenDescriptors();
    int done = 0;
    int after = before;
    bool stillLoaded = false;
    for (; done < cycles; ++done) {
        if (!Cycle(argv[1], argv[2], done))
            break;
        after = OpenDescriptors();
        stillLoaded = dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD) != nullptr;
        if (after != before || stillLoaded)
            break;
    }
    std::printf("cycles=%d descriptors_before=%d descriptors_after=%d still_loaded=%d\n", done,
        before, after, int(stillLoaded));
    return 0;
}

#include "writecommand.h"

#include "diagnostics.h"
#include "linereader.h"
#include "rvqlog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray JoinedArgs(const QList<QByteArray>& args)
{
    QByteArray text;
    for (int i = 0; i < args.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += args[i];
    }
    return text;
}

QByteArray WorkingDirectory()
{
    QByteArray dir(4096, '\0');
    while (!::getcwd(dir.data(), size_t(dir.size()))) {
        if (errno != ERANGE)
            return QByteArray();
        dir.resize(dir.size() * 2);
    }
    return QByteArray(dir.constData());
}

// The path handed to the library: absolute, so that the log root does not
// move with the working directory, and ending in "/", which the library
// drops (so "/" becomes "//", and the base directory "/" is kept instead
// of being ignored as a one-character path).
QByteArray BasePath(const QByteArray& base)
{
    QByteArray path = base;
    if (!path.startsWith('/'))
        path = WorkingDirectory() + '/' + path;
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

bool IsDirectory(const QByteArray& path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Feeds the records to write(text) and tells whether all went in.
template <typename WriteOne>
int WriteRecords(const WriteRequest& request, WriteOne write)
{
    int nLost = 0;
    if (request.fromArgs) {
        if (!write(JoinedArgs(request.args).constData()))
            ++nLost;
    } else {
        LineReader reader(STDIN_FILENO);
        while (const char* line = reader.Next()) {
            if (!write(line))
                ++nLost;
        }
        if (reader.Failed()) {
            std::fprintf(stderr, "rvqlog: reading standard input: %s\n", std::strerror(errno));
            return 1;
        }
    }
    if (nLost > 0) {
        std::fprintf(stderr, "rvqlog: %d record%s not written\n", nLost, nLost == 1 ? "" : "s");
        return 1;
    }
    return 0;
}

} // namespace

int RunWrite(const WriteRequest& request)
{
    const QByteArray base = BasePath(request.base);
    if (!IsDirectory(base)) {
        std::fprintf(stderr, "rvqlog: %s: no such directory\n", base.constData());
        return 1;
    }
    InitialAndLogPath(request.name.constData(), request.server ? 1 : 0, base.constData());
    TakeOpenFailure();
    const char* name = request.name.constData();
    return WriteRecords(request, [&](const char* text) {
        WriteLog(name, request.type, text);
        return !TakeOpenFailure();
    });
}

int RunFile(const WriteRequest& request)
{
    const char* path = request.name.constData();
    return WriteRecords(request, [&](const char* text) { return WriteFileLog(path, text) == 1; });
}

#include "writecommand.h"

#include "diagnostics.h"
#include "linereader.h"
#include "rvqlog.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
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
    // "/opt/./app/" -> "/opt/app/": the paths the tool reports read plainly.
    return QFile::encodeName(QDir::cleanPath(QFile::decodeName(path))) + '/';
}

// Why the library would refuse a log name (it makes no file for it).
QByteArray NameProblem(const QByteArray& name)
{
    if (name.contains('/'))
        return "a log name cannot hold '/'";
    if (name.size() > 228)
        return "a log name is at most 228 bytes";
    return QByteArray();
}

// Feeds the records to write(text), which gives the path of the file a
// record could not go to, or an empty one. One line tells of the losses:
//   "rvqlog: /opt/app/Log/2024-03-05/Main.log: Permission denied (2 records not written)"
template <typename WriteOne>
int WriteRecords(const WriteRequest& request, WriteOne write)
{
    int nLost = 0;
    QByteArray failedPath;
    auto one = [&](const char* text) {
        const QByteArray path = write(text);
        if (path.isEmpty())
            return;
        if (nLost++ == 0)
            failedPath = path;
    };
    if (request.fromArgs) {
        one(JoinedArgs(request.args).constData());
    } else {
        LineReader reader(STDIN_FILENO);
        while (const char* line = reader.Next())
            one(line);
        if (reader.Failed()) {
            std::fprintf(stderr, "rvqlog: reading standard input: %s\n", std::strerror(errno));
            return 1;
        }
    }
    if (nLost > 0) {
        std::fprintf(stderr, "rvqlog: %s: %s (%d record%s not written)\n", failedPath.constData(),
                     request.why.isEmpty() ? WhyNotWritable(failedPath).constData() : request.why.constData(),
                     nLost, nLost == 1 ? "" : "s");
        return 1;
    }
    return 0;
}

} // namespace

int RunWrite(const WriteRequest& request)
{
    const QByteArray base = BasePath(request.base);
    struct stat st;
    const int error = ::stat(base.constData(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
        std::fprintf(stderr, "rvqlog: %s: %s\n", base.left(qMax(1, base.size() - 1)).constData(),
                     std::strerror(error));
        return 1;
    }
    // One call is no program starting: a banner only opens a new file,
    // unless the caller asks otherwise.
    ::setenv("RVQLOG_BANNER", "new", 0);
    InitialAndLogPath(request.name.constData(), request.server ? 1 : 0, base.constData());
    TakeFailedPath();
    const char* name = request.name.constData();
    WriteRequest checked = request;
    checked.why = NameProblem(request.name);
    return WriteRecords(checked, [&](const char* text) {
        WriteLog(name, request.type, text);
        return TakeFailedPath();
    });
}

int RunFile(const WriteRequest& request)
{
    const char* path = request.name.constData();
    return WriteRecords(request, [&](const char* text) {
        TakeFailedPath();
        return WriteFileLog(path, text) == 1 ? QByteArray() : request.name;
    });
}

/*
 * Handles the messages sent to Qt's debug stream and finds out why a path cannot be written. Route
 * prints a message if asked to and keeps the path of the first failure; TakeFailedPath hands that
 * path over and clears it, which makes room for the next one.
 */
#include "diagnostics.h"

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared byte for byte with the start of a message, so a change of wording in the library would
// let failures pass unnoticed.
const char* const kFailureLabels[] = {"文件打开失败：", "文件夹创建失败："};

bool g_bShow = false;
QByteArray g_failedPath;

void Route(QtMsgType, const QMessageLogContext&, const QString& strMessage)
{
    const QByteArray message = strMessage.toUtf8();
    for (const char* label : kFailureLabels) {
        if (g_failedPath.isEmpty() && message.startsWith(label))
            g_failedPath = message.mid(int(qstrlen(label)));
    }
    if (g_bShow)
        std::fputs(("rvqlog: " + message + '\n').constData(), stderr);
}

QByteArray Reason(int error)
{
    return QByteArray(std::strerror(error));
}

// "/a/b/" gives "/a", "/a" gives "/", and "b" gives ".". Both "/" and "." give themselves, which
// is where WhyNotWritable stops climbing.
QByteArray Parent(const QByteArray& path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const int slash = p.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : p.left(slash);
}

} // namespace

void RouteLibraryMessages(bool bShow)
{
    g_bShow = bShow;
    qInstallMessageHandler(Route);
}

QByteArray TakeFailedPath()
{
    QByteArray path;
    path.swap(g_failedPath);
    return path;
}

QByteArray WhyNotWritable(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return Reason(ELOOP); // the library opens no file through a link
        if (S_ISDIR(st.st_mode))
            return ::access(path.constData(), W_OK | X_OK) == 0 ? QByteArray("could not be written")
                                                                : Reason(errno);
        if (!S_ISREG(st.st_mode))
            return "not a regular file";
        // Without O_CREAT or O_TRUNC the attempt leaves the file as it is.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return Reason(errno);
        ::close(fd);
        return "could not be written"; // writable now: the disk was full, say
    }
    if (errno != ENOENT)
        return Reason(errno); // a file in a directory's place: ENOTDIR
    // Missing: the directory that should have got it tells why.
    const QByteArray parent = Parent(path);
    if (parent == path)
        return Reason(ENOENT);
    // Climbs while directories are missing: for "/a/b/c" with only "/a" present, the second round
    // looks at "/a/b" and checks whether "/a" can be written to.
    if (::lstat(parent.constData(), &st) != 0)
        return errno == ENOENT ? WhyNotWritable(parent) : Reason(errno);
    if (!S_ISDIR(st.st_mode))
        return Reason(ENOTDIR);
    if (::access(parent.constData(), W_OK | X_OK) != 0)
        return Reason(errno);
    return Reason(ENOENT);
}

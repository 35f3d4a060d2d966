#include "pager.h"

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t g_pager = -1;

QByteArray PagerCommand()
{
    if (qEnvironmentVariableIsSet("PAGER")) {
        const QByteArray pager = qgetenv("PAGER").trimmed();
        return pager == "cat" ? QByteArray() : pager;
    }
    // -F: leave at once when it all fits; -R: colours; -X: the screen kept.
    return QStandardPaths::findExecutable(QStringLiteral("less")).isEmpty() ? QByteArray()
                                                                            : QByteArray("less -FRX");
}

} // namespace

bool StartPager()
{
    const QByteArray command = PagerCommand();
    int fds[2];
    if (command.isEmpty() || ::pipe(fds) != 0)
        return false;
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl("/bin/sh", "sh", "-c", command.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    // A reader who quits the pager early ends the output, not the tool
    // by a signal: writes then fail and are given up.
    std::signal(SIGPIPE, SIG_IGN);
    g_pager = pid;
    return true;
}

void EndPager()
{
    if (g_pager < 0)
        return;
    std::fflush(stdout);
    ::close(STDOUT_FILENO);
    int status = 0;
    while (::waitpid(g_pager, &status, 0) < 0 && errno == EINTR) {
    }
    g_pager = -1;
}

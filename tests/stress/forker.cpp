#include "forker.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child writes two records: anything near this long is a hang, even on
// a slow, loaded machine or under a sanitizer.
constexpr std::chrono::seconds kChildWait(30);

// The child's wait status; -1 when it did not end within kChildWait, -2
// when it cannot be waited for.
int WaitBounded(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + kChildWait;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return status;
        if (done < 0)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

} // namespace

ForkTally ForkChildren(int children, const std::function<bool(int)>& childWrites)
{
    ForkTally tally;
    for (int i = 0; i < children; ++i) {
        const pid_t pid = fork();
        if (pid < 0) {
            ++tally.failed;
            break;
        }
        if (pid == 0)
            std::exit(childWrites(i) ? 0 : 1);
        ++tally.forked;
        const int status = WaitBounded(pid);
        if (status == -1) {
            ++tally.hung;
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        if (status == -2 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++tally.failed;
    }
    return tally;
}

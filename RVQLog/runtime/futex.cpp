/*
 * Issues the futex(2) operations through syscall(), as glibc offers no wrapper.
 */
#include "runtime/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void FutexWait(std::atomic<int>& word, int value, const timespec* timeout)
{
    // The kernel compares word with value before sleeping, so a change made just before is not
    // slept through.
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, value, timeout,
            nullptr, 0);
}

void FutexWake(std::atomic<int>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

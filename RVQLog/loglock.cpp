#include "loglock.h"

#include "futex.h"

void LogLock::LockContended()
{
    // Marked as slept for before each sleep, so that the holder's unlock
    // wakes a sleeper; a thread that takes it this way keeps the mark, as
    // another may be sleeping too.
    while (m_nState.exchange(2, std::memory_order_acquire) != 0)
        FutexWait(m_nState, 2);
}

void LogLock::WakeOne()
{
    FutexWake(m_nState, 1);
}

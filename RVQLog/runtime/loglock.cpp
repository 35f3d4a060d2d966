#include "runtime/loglock.h"

#include "runtime/futex.h"

#include <atomic>

int LogLock::ClaimLockTag()
{
    // Even and never 0, so that the low bit stays the sleeper mark. Tags
    // are not reused: a billion threads would have to come and go first.
    static std::atomic<int> nextTag{0};
    const int tag = ((nextTag.fetch_add(1, std::memory_order_relaxed) % 0x3fffffff) + 1) * 2;
    tThreadState.nLockTag = tag;
    return tag;
}

void LogLock::LockContended()
{
    // Marked as slept for before each sleep, so that the holder's unlock
    // wakes a sleeper; a thread that takes it this way keeps the mark, as
    // another may be sleeping too.
    const int mine = ThisThreadsTag() | kSleeperBit;
    for (;;) {
        int state = m_nState.load(std::memory_order_relaxed);
        if (state == 0) {
            if (m_nState.compare_exchange_weak(state, mine, std::memory_order_acquire,
                                               std::memory_order_relaxed))
                return;
            continue;
        }
        if (!(state & kSleeperBit)
            && !m_nState.compare_exchange_weak(state, state | kSleeperBit,
                                               std::memory_order_relaxed))
            continue;
        FutexWait(m_nState, state | kSleeperBit);
    }
}

void LogLock::WakeOne()
{
    FutexWake(m_nState, 1);
}

#include "runtime/cancellation.h"

#include "runtime/threadstate.h"

#include <atomic>
#include <pthread.h>

void HoldOffCancellation()
{
    // Outside a call (the library's load and unload, its own thread,
    // in-process callers) no call ends to put it back: nothing to do.
    ThreadState& thread = tThreadState;
    if (thread.bCancelHeld || thread.nCalls == 0)
        return;
    int before = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before);
    // Marked held before the old state is kept: a signal handler's call
    // that comes in between either sees the mark, or finds cancellation
    // disabled already and keeps that, and this call's own state is then
    // stored after it.
    thread.bCancelHeld = true;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    thread.nCancelStateBefore = before;
}

void EndCancellationHold()
{
    ThreadState& thread = tThreadState;
    const int before = thread.nCancelStateBefore;
    thread.bCancelHeld = false;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    pthread_setcancelstate(before, nullptr);
}

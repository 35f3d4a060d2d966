#include "librarycalls.h"

#include <atomic>
#include <sched.h>

namespace {

// Plain atomics, constant-initialised and never destroyed, so that a call
// racing the exit can still read them after the application object is gone.
std::atomic<int> gCallsInFlight{0};
std::atomic<bool> gClosing{false};
// This thread's calls in flight: an exit() from inside a call (a host's
// message handler, say) must not wait for itself.
thread_local int tCallsOnThisThread = 0;

} // namespace

LibraryCall::LibraryCall()
{
    // Once closing has begun a call is refused without being counted:
    // threads that keep calling must not keep the count above zero and the
    // exit waiting.
    m_bAdmitted = !gClosing.load();
    if (!m_bAdmitted)
        return;
    // Counted before the flag is read again, and the closer sets the flag
    // before it reads the count: one of the two always sees the other.
    gCallsInFlight.fetch_add(1);
    ++tCallsOnThisThread;
    if (gClosing.load())
        Leave();
}

LibraryCall::~LibraryCall()
{
    if (m_bAdmitted)
        Leave();
}

void LibraryCall::Leave()
{
    m_bAdmitted = false;
    --tCallsOnThisThread;
    gCallsInFlight.fetch_sub(1);
}

void CloseLibraryCalls()
{
    gClosing.store(true);
    // A call holds the library for about one write(2).
    while (gCallsInFlight.load() > tCallsOnThisThread)
        sched_yield();
}

void ForgetOtherThreadsCalls()
{
    gCallsInFlight.store(tCallsOnThisThread);
}

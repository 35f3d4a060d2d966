#include "librarycalls.h"

#include "diagnostics.h"
#include "threadstate.h"

#include <atomic>
#include <sched.h>

namespace {

// The calls in flight, counted in stripes of their own cache line: one
// counter shared by every thread would make all logs' records wait for
// each other's cache traffic. Plain atomics, constant-initialised and never
// destroyed, so that a call racing the exit can still read them after the
// application object is gone.
constexpr int kStripes = 64;
struct alignas(64) CallStripe {
    std::atomic<int> nCalls{0};
};
CallStripe gStripes[kStripes];
std::atomic<int> gNextStripe{0};
std::atomic<bool> gClosing{false};

} // namespace

// Each thread's stripe and its own calls in flight: an exit() from inside a
// call (a host's message handler, say) must not wait for itself.
thread_local ThreadState tThreadState;

namespace {

int CallsInFlight()
{
    int calls = 0;
    for (const CallStripe& stripe : gStripes)
        calls += stripe.nCalls.load();
    return calls;
}

} // namespace

LibraryCall::LibraryCall()
    : m_pThread(&tThreadState)
{
    // Once closing has begun a call is refused without being counted:
    // threads that keep calling must not keep the count above zero and the
    // exit waiting.
    m_bAdmitted = !gClosing.load();
    if (!m_bAdmitted)
        return;
    if (!m_pThread->pCallStripe) {
        const int stripe = gNextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
        m_pThread->pCallStripe = &gStripes[stripe].nCalls;
    }
    // Counted before the flag is read again, and the closer sets the flag
    // before it reads the counts: one of the two always sees the other.
    m_pThread->pCallStripe->fetch_add(1);
    ++m_pThread->nCalls;
    if (gClosing.load())
        Leave();
}

LibraryCall::~LibraryCall()
{
    if (!m_bAdmitted)
        return;
    // Sent while the call still counts: the exit waits for the handler too.
    if (m_pThread->nCalls == 1 && m_pThread->pHeldDiagnostics)
        SendHeldDiagnostics();
    Leave();
}

void LibraryCall::Leave()
{
    m_bAdmitted = false;
    --m_pThread->nCalls;
    m_pThread->pCallStripe->fetch_sub(1);
}

void CloseLibraryCalls()
{
    gClosing.store(true);
    // A call holds the library for about one write(2).
    while (CallsInFlight() > tThreadState.nCalls)
        sched_yield();
}

void ForgetOtherThreadsCalls()
{
    for (CallStripe& stripe : gStripes)
        stripe.nCalls.store(0);
    if (tThreadState.nCalls > 0)
        tThreadState.pCallStripe->store(tThreadState.nCalls);
}

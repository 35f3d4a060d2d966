#include "librarycalls.h"

#include "runtime/crashrecord.h"
#include "rvqlog_p.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The calls in flight, counted in stripes of their own cache line: one
// counter shared by every thread would make all logs' records wait for
// each other's cache traffic. Plain atomics, constant-initialised and never
// destroyed, so that a call racing the exit can still read them after the
// application object is gone.
//
// A thread's first call claims an owned stripe of its own for good, which
// it counts in without a locked instruction (see CloseLibraryCalls for why
// that is safe); once every owned stripe is taken, threads share the
// others, counted with atomic additions.
constexpr int kStripes = 64;
struct alignas(kCacheLine) CallStripe {
    std::atomic<int> nCalls{0};
    std::atomic<bool> bOwned{false};
};
CallStripe gOwnedStripes[kStripes];
CallStripe gSharedStripes[kStripes];
std::atomic<int> gNextSharedStripe{0};

long Membarrier(int command)
{
    return syscall(SYS_membarrier, command, 0, 0);
}

// True when this process may ask every one of its running threads for a
// memory barrier, which plain counting in owned stripes relies on.
bool RegisterHeavyBarrier()
{
    return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

const bool gHeavyBarrier = RegisterHeavyBarrier();

// Every thread of the process passes a full memory barrier before this
// returns: what a thread stored before, the caller now sees, and what it
// loads after, it loads after the caller's stores.
void HeavyBarrier()
{
    if (Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0
        || Membarrier(MEMBARRIER_CMD_GLOBAL) == 0)
        return;
    // Neither is there (a forked child of a kernel without the inherited
    // registration): a store waits in a processor's buffer for far less.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

std::atomic<bool> gLibraryClosing{false};

void ClaimCallStripe(ThreadState& thread)
{
    PrepareCrashRecordStack();
    if (gHeavyBarrier) {
        for (CallStripe& stripe : gOwnedStripes) {
            if (!stripe.bOwned.load(std::memory_order_relaxed)
                && !stripe.bOwned.exchange(true, std::memory_order_relaxed)) {
                thread.pCallStripe = &stripe.nCalls;
                thread.bOwnStripe = true;
                return;
            }
        }
    }
    const int stripe = gNextSharedStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
    thread.pCallStripe = &gSharedStripes[stripe].nCalls;
    thread.bOwnStripe = false;
}

namespace {

int CallsInFlight()
{
    int calls = 0;
    for (const CallStripe& stripe : gOwnedStripes)
        calls += stripe.nCalls.load(std::memory_order_acquire);
    for (const CallStripe& stripe : gSharedStripes)
        calls += stripe.nCalls.load(std::memory_order_acquire);
    return calls;
}

} // namespace

void CloseLibraryCalls()
{
    gLibraryClosing.store(true);
    // A thread counting in its owned stripe uses no fence between its count
    // and its look at the flag; the barrier every thread passes here gives
    // it one: either its count is seen below, or it sees the flag.
    if (gHeavyBarrier)
        HeavyBarrier();
    // A call holds the library for about one write(2).
    while (CallsInFlight() > tThreadState.nCalls)
        sched_yield();
}

void ForgetOtherThreadsCalls()
{
    for (CallStripe& stripe : gOwnedStripes)
        stripe.nCalls.store(0);
    for (CallStripe& stripe : gSharedStripes)
        stripe.nCalls.store(0);
    if (tThreadState.nCalls > 0)
        tThreadState.pCallStripe->store(tThreadState.nCalls);
}

// LibraryCall: the calls running inside the library, counted so that the
// unload waits for them.
#ifndef RVQLOG_LIBRARYCALLS_H
#define RVQLOG_LIBRARYCALLS_H

#include "runtime/cancellation.h"
#include "runtime/diagnostics.h"
#include "runtime/threadstate.h"

#include <QtGlobal>

#include <atomic>

// True once the library has begun to close (CloseLibraryCalls).
extern std::atomic<bool> gLibraryClosing;

// Gives a thread's first call the counter of calls in flight it adds to.
[[gnu::noinline]] void ClaimCallStripe(ThreadState& thread);

// Counts one call of the C interface for its scope. The library's
// diagnostics raised during it wait until the outermost call ends (see
// Diagnose), when no lock of the library is held any more. A call that begins
// after the library has started to close (threads still running while the
// process exits, or calls after an unload began) is not admitted and must
// return at once without touching any state: the logs and Qt's own
// objects may already be gone.
class LibraryCall {
public:
    // Inline: every call of the C interface passes here twice.
    LibraryCall()
        : LibraryCall([] {})
    {
    }
    // For tests: runs pause between the look at the closing flag and the
    // count, where a call meets an exit that begins at that moment.
    template <typename Pause>
    explicit LibraryCall(Pause pauseAfterAdmission)
        : m_pThread(&tThreadState)
    {
        // Once closing has begun a call is refused without being counted:
        // threads that keep calling must not keep the count above zero and
        // the exit waiting.
        m_bAdmitted = !gLibraryClosing.load();
        if (m_bAdmitted) {
            pauseAfterAdmission();
            Enter();
        }
    }
    ~LibraryCall()
    {
        if (!m_bAdmitted)
            return;
        // Sent while the call still counts: the exit waits for the handler too.
        if (m_pThread->nCalls == 1 && m_pThread->pHeldDiagnostics)
            SendHeldDiagnostics();
        if (m_pThread->nCalls == 1 && m_pThread->bCancelHeld)
            EndCancellationHold();
        Leave();
    }
    Q_DISABLE_COPY(LibraryCall)

    bool Admitted() const { return m_bAdmitted; }
    // The calling thread's state, reached once for the whole call.
    ThreadState& Thread() const { return *m_pThread; }

private:
    void Enter()
    {
        if (!m_pThread->pCallStripe)
            ClaimCallStripe(*m_pThread);
        // Counted before the flag is read again, and the closer sets the
        // flag before it reads the counts: one of the two always sees the
        // other (CloseLibraryCalls says why an owned stripe needs no fence).
        std::atomic<int>& stripe = *m_pThread->pCallStripe;
        if (m_pThread->bOwnStripe) {
            stripe.store(stripe.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        } else {
            stripe.fetch_add(1);
        }
        ++m_pThread->nCalls;
        if (gLibraryClosing.load())
            Leave();
    }
    void Leave()
    {
        m_bAdmitted = false;
        --m_pThread->nCalls;
        std::atomic<int>& stripe = *m_pThread->pCallStripe;
        if (m_pThread->bOwnStripe)
            stripe.store(stripe.load(std::memory_order_relaxed) - 1, std::memory_order_release);
        else
            stripe.fetch_sub(1, std::memory_order_release);
    }

    ThreadState* m_pThread;
    bool m_bAdmitted;
};

// Refuses every later call and waits until the admitted ones have left.
// Called once, when the application object is destroyed.
void CloseLibraryCalls();

// In a forked child only the forking thread exists: the calls the other
// threads of the parent had in flight never end there, and must not keep
// the child's exit waiting. Called in the child right after fork().
void ForgetOtherThreadsCalls();

#endif // RVQLOG_LIBRARYCALLS_H

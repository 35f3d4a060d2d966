// ThreadState: what the library keeps per thread, in one thread-local
// object, so that a call reaches it once.
#ifndef RVQLOG_THREADSTATE_H
#define RVQLOG_THREADSTATE_H

#include <QtContainerFwd>
#include <QtGlobal>

#include <atomic>

class CRVLog;
class LogLock;

// Trivially destructible and constant-initialised, so that it is safe to
// touch at any point of a thread's or the process's exit, also after
// thread-local destructors ran.
struct ThreadState {
    // The calls of the C interface this thread has in flight (more than one
    // when a host's message handler calls back), and the counter of calls
    // in flight this thread adds to (librarycalls.cpp).
    int nCalls = 0;
    std::atomic<int>* pCallStripe = nullptr;
    bool bOwnStripe = false; // only this thread counts in it
    // Diagnostics raised during a call, sent when the outermost call ends,
    // and whether this thread is inside Qt's stream for one of them
    // (diagnostics.cpp).
    QStringList* pHeldDiagnostics = nullptr;
    bool bInQtStream = false;
    // The log this thread wrote to last, tried first by its next record
    // while the registry's index is still of the generation it was found
    // in (CRVApp::FindLog). No index is ever of generation 0, so a thread's
    // first record never trusts the null log.
    CRVLog* pLastLog = nullptr;
    quint64 nLastLogGeneration = 0;
    // Whether a step of this thread's current call disabled cancellation,
    // and the state it found, put back as the outermost call ends
    // (cancellation.h).
    bool bCancelHeld = false;
    int nCancelStateBefore = 0;
    // What marks this thread as the holder of a LogLock (loglock.h); 0
    // until its first lock.
    int nLockTag = 0;
    // The locks this thread already held when it called fork() (from a
    // signal handler that interrupted it inside the library): the fork
    // handlers neither wait for them nor let them go (CRVApp).
    static constexpr int kMaxForkSkipped = 4;
    const LogLock* aForkSkipped[kMaxForkSkipped] = {};
    int nForkSkipped = 0;
};

// What each thread keeps. Its own calls in flight are among it because an
// exit() from inside a call (a host's message handler, say) must not wait
// for itself. Defined here, so that every file sees it constant-initialised
// and reaches it without the check for a dynamic initialiser that an
// extern thread_local costs at each use.
inline thread_local ThreadState tThreadState;

#endif // RVQLOG_THREADSTATE_H

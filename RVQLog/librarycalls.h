// LibraryCall: the calls running inside the library, counted so that the
// unload waits for them.
#ifndef RVQLOG_LIBRARYCALLS_H
#define RVQLOG_LIBRARYCALLS_H

// Counts one call of the C interface for its scope. The library's
// diagnostics raised during it wait until the outermost call ends (see
// Diagnose), when no lock of the library is held any more. A call that begins
// after the library has started to close (threads still running while the
// process exits, or calls after an unload began) is not admitted and must
// return at once without touching any state: the logs and Qt's own
// objects may already be gone.
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;

    bool Admitted() const { return m_bAdmitted; }

private:
    void Leave();

    struct ThreadState* m_pThread;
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

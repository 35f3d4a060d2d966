// Cancellation (pthread_cancel) of a thread inside a call of the C
// interface.
#ifndef RVQLOG_CANCELLATION_H
#define RVQLOG_CANCELLATION_H

// A thread cancelled inside a call would keep its log's lock, its count of
// calls in flight or half a line for ever. So every call runs with
// deferred cancellation (the exported functions switch an asynchronous
// type back as they return, and a cancel sent meanwhile acts then), and
// the usual record reaches no cancellation point: its write(2) is the
// system call itself (LogFile::WriteLine). Every step off that path that
// may reach one (open, close, a sync, reading Debug.ini, a wait, a write
// through the C library, the host's message handler) calls
// HoldOffCancellation first. Disabling cancellation costs two atomic
// updates of the thread's state, which the usual record spares.
//
// Inside a call, disables cancellation until the outermost call of this
// thread ends (LibraryCall), where EndCancellationHold puts it back as it
// was. A cancel that comes meanwhile acts at the thread's next
// cancellation point after the call.
[[gnu::cold, gnu::noinline]] void HoldOffCancellation();
[[gnu::cold, gnu::noinline]] void EndCancellationHold();

#endif // RVQLOG_CANCELLATION_H

// The host's check that no call of the library meets a cancellation point
// with cancellation enabled: a cancel acting there would unwind the call
// with its log's lock, its count of calls in flight or half a line held.
// The usual record reaches none; every other step holds cancellation off
// first. cancelpoints.cpp puts itself in front of the C library's
// cancellation points the library and Qt use, and ends the host with a
// message on standard error and abort() when one is reached inside a call
// with cancellation enabled.
#ifndef RVQLOG_TESTS_CANCELPOINTS_H
#define RVQLOG_TESTS_CANCELPOINTS_H

// Marks this thread as inside a call of the library for its scope.
class InsideLibraryCall {
public:
    InsideLibraryCall();
    ~InsideLibraryCall();
    InsideLibraryCall(const InsideLibraryCall&) = delete;
    InsideLibraryCall& operator=(const InsideLibraryCall&) = delete;
};

#endif // RVQLOG_TESTS_CANCELPOINTS_H

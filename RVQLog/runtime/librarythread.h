// The library's own threads (the durable window's, the upkeep's): how they
// start, so that none of them ever runs a host's signal handler.
#ifndef RVQLOG_LIBRARYTHREAD_H
#define RVQLOG_LIBRARYTHREAD_H

#include <pthread.h>

// Starts main(arg) on a new joinable thread created with every signal
// blocked, which the thread keeps, and named szName (at most 15 bytes) as
// /proc/self/task/*/comm shows it. The caller's own mask is left as it
// was. True when the thread runs.
bool StartLibraryThread(pthread_t* pThread, void* (*main)(void*), void* arg, const char* szName);

#endif // RVQLOG_LIBRARYTHREAD_H

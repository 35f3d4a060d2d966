#include "runtime/librarythread.h"

#include <csignal>

bool StartLibraryThread(pthread_t* pThread, void* (*main)(void*), void* arg, const char* szName)
{
    // A new thread inherits its creator's mask: blocked around the create,
    // a host's signal can never land on the library's thread.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const int rc = pthread_create(pThread, nullptr, main, arg);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (rc != 0)
        return false;
    pthread_setname_np(*pThread, szName);
    return true;
}

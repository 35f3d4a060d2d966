#include "runtime/lifetime.h"

#include "runtime/crashrecord.h"
#include "crvapp.h"
#include "librarycalls.h"

#include <pthread.h>

LibraryLifetime::LibraryLifetime()
{
    pthread_atfork(CRVApp::LockAllBeforeFork, CRVApp::UnlockAllAfterFork,
                   CRVApp::UnlockAllInForkedChild);
    InstallCrashRecordIfAsked();
}

LibraryLifetime::~LibraryLifetime()
{
    // Threads may still be calling while the process exits: later calls are
    // refused, running ones are waited for, and only then is anything freed.
    CloseLibraryCalls();
    RemoveCrashRecord();
}

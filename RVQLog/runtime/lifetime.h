// LibraryLifetime: the library's load and its end, apart from the registry.
#ifndef RVQLOG_LIFETIME_H
#define RVQLOG_LIFETIME_H

#include <QtGlobal>

// Built once, right after theApp (instance.cpp), and so destroyed right
// before it, at unload or exit. Its construction registers the fork
// handlers and installs the crash record if asked; its destruction closes
// the gate: later calls are refused, running ones are waited for, and the
// crash record is removed, so that theApp then frees logs no call can
// reach any more. A registry built anywhere else (tests, fuzzers) has no
// lifetime of its own and needs no care: destroying it closes nothing.
class LibraryLifetime {
public:
    LibraryLifetime();
    ~LibraryLifetime();
    Q_DISABLE_COPY(LibraryLifetime)
};

#endif // RVQLOG_LIFETIME_H

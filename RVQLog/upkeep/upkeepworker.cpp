#include "upkeep/upkeepworker.h"

#include "runtime/futex.h"
#include "runtime/librarythread.h"

#include <climits>
#include <ctime>

void UpkeepWorker::Request(qint64 now)
{
    if (m_bStop.load())
        return;
    m_nPending.store(now);
    // Either this caller starts a thread, or the one alive sees the
    // request before it ends (Run asks again after it has said it ends).
    int expected = 0;
    if (!m_nAlive.compare_exchange_strong(expected, 1))
        return;
    // The thread before, if any, has said it ends: joined at once.
    if (m_bJoinable)
        pthread_join(m_thread, nullptr);
    m_bJoinable = StartLibraryThread(&m_thread, &UpkeepWorker::Main, this, "rvqlog-upkeep");
    if (!m_bJoinable)
        m_nAlive.store(0); // the request stays: the next one tries again
}

void* UpkeepWorker::Main(void* self)
{
    static_cast<UpkeepWorker*>(self)->Run();
    return nullptr;
}

void UpkeepWorker::Run()
{
    for (;;) {
        const qint64 now = m_nPending.exchange(-1);
        if (now >= 0 && !m_bStop.load()) {
            m_walk(now, m_bStop);
            continue;
        }
        m_nAlive.store(0);
        FutexWake(m_nAlive, INT_MAX);
        // A request that came after the exchange above and saw this
        // thread alive is this thread's to do, unless a new thread took it.
        if (m_bStop.load() || m_nPending.load() < 0)
            return;
        int expected = 0;
        if (!m_nAlive.compare_exchange_strong(expected, 1))
            return;
    }
}

bool UpkeepWorker::WaitForEnd(int ms)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (m_nAlive.load() != 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0)
            return false;
        FutexWait(m_nAlive, 1, &left);
    }
    return true;
}

void UpkeepWorker::Stop(int graceMs, int stopMs)
{
    if (m_bStopped)
        return;
    m_bStopped = true;
    WaitForEnd(graceMs);
    m_bStop.store(true);
    const bool ended = WaitForEnd(stopMs);
    if (!m_bJoinable)
        return;
    // Once stop holds, a thread that has said it ends walks no more: the
    // join waits for its return only.
    if (ended)
        pthread_join(m_thread, nullptr);
    else
        pthread_detach(m_thread);
    m_bJoinable = false;
}

void UpkeepWorker::ForgetInChild()
{
    // The parent's thread id means nothing here: never joined.
    m_bJoinable = false;
    m_nPending.store(-1);
    m_nAlive.store(0);
}

bool UpkeepWorker::IsBusy() const
{
    return m_nAlive.load() != 0 || m_nPending.load() >= 0;
}

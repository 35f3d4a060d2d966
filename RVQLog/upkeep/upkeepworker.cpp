#include "upkeep/upkeepworker.h"

#include "runtime/futex.h"
#include "runtime/librarythread.h"

#include <climits>
#include <ctime>

namespace {

// The worker whose thread this is; null on every other thread.
thread_local UpkeepWorker* tWorker = nullptr;

// Waits while word holds value, up to ms; true when it no longer does.
bool WaitWhile(std::atomic<int>& word, int value, int ms)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (word.load() == value) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0)
            return false;
        FutexWait(word, value, &left);
    }
    return true;
}

} // namespace

ForkFence::ForkFence()
    : m_pWorker(tWorker)
{
    if (m_pWorker)
        m_pWorker->BeginFencedStep();
}

ForkFence::~ForkFence()
{
    if (m_pWorker)
        m_pWorker->EndFencedStep();
}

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
    tWorker = static_cast<UpkeepWorker*>(self);
    tWorker->Run();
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
    return WaitWhile(m_nAlive, 1, ms);
}

void UpkeepWorker::BeginFencedStep()
{
    // Busy is set, then the fork count read; a fork counts itself, then
    // reads busy: one of the two always sees the other.
    for (;;) {
        for (int forks = m_nForking.load(); forks != 0; forks = m_nForking.load())
            FutexWait(m_nForking, forks);
        m_nBusy.store(1);
        if (m_nForking.load() == 0)
            return;
        EndFencedStep();
    }
}

void UpkeepWorker::EndFencedStep()
{
    m_nBusy.store(0);
    FutexWake(m_nBusy, INT_MAX);
}

void UpkeepWorker::PauseForFork()
{
    m_nForking.fetch_add(1);
    WaitWhile(m_nBusy, 1, kForkWaitMs);
}

void UpkeepWorker::ResumeAfterFork()
{
    if (m_nForking.fetch_sub(1) == 1)
        FutexWake(m_nForking, INT_MAX);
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
    m_nForking.store(0);
    m_nBusy.store(0);
}

bool UpkeepWorker::IsBusy() const
{
    return m_nAlive.load() != 0 || m_nPending.load() >= 0;
}

// LogIndex: the registered logs by name, found without a lock.
#ifndef RVQLOG_LOGINDEX_H
#define RVQLOG_LOGINDEX_H

#include "rvqlog_p.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CRVLog;

// An append-only hash index of the registered logs. Logs are never
// removed while calls may be running, so a lookup needs no lock: it reads
// a published table with acquire loads, while additions (under the
// registry lock) fill a slot or publish a larger table with release
// stores. Tables a lookup may still be reading are kept until the index
// is destroyed. Costs one hash of the name and, usually, one comparison.
class LogIndex {
public:
    LogIndex();
    ~LogIndex();
    Q_DISABLE_COPY(LogIndex)

    // The log whose UTF-8 name is szName, or null. Any thread, no lock.
    CRVLog* Find(std::string_view szName) const;
    // Adds a log whose name is not in the index yet. Under the registry lock.
    void Add(CRVLog* log, const QByteArray& baName);
    // Forgets every log (they are not deleted). Only when no call is running.
    void Clear();
    // A number no other index ever has, nor this one once cleared: what a
    // cache of a lookup's result keeps to know that the log it holds is
    // still this index's (registries come and go in tests and fuzzers).
    quint64 Generation() const { return m_nGeneration.load(std::memory_order_relaxed); }

private:
    // A name with its hash and log, never changed once published, on cache
    // lines of its own: a lookup reads no memory that another thread's
    // records write (the logs' own lines are written at every record).
    struct alignas(kCacheLine) Entry {
        size_t nHash;
        std::string name;
        CRVLog* log;
    };
    struct Table {
        explicit Table(size_t nCapacity);
        size_t nMask;
        std::unique_ptr<std::atomic<const Entry*>[]> entries;
    };
    static void Insert(Table& table, const Entry* entry);
    void Grow();

    std::atomic<quint64> m_nGeneration;
    std::atomic<Table*> m_table{nullptr};
    std::vector<std::unique_ptr<Table>> m_tables; // every table made, the newest last
    std::vector<std::unique_ptr<Entry>> m_entries;
};

#endif // RVQLOG_LOGINDEX_H

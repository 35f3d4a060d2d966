// LogIndex: the registered logs by name, found without a lock.
#ifndef RVQLOG_LOGINDEX_H
#define RVQLOG_LOGINDEX_H

#include <QByteArray>

#include <atomic>
#include <memory>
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
    LogIndex() = default;
    ~LogIndex();
    LogIndex(const LogIndex&) = delete;
    LogIndex& operator=(const LogIndex&) = delete;

    // The log whose UTF-8 name is szName, or null. Any thread, no lock.
    CRVLog* Find(std::string_view szName) const;
    // Adds a log whose name is not in the index yet. Under the registry lock.
    void Add(CRVLog* log, const QByteArray& baName);
    // Forgets every log (they are not deleted). Only when no call is running.
    void Clear();

private:
    struct Table {
        explicit Table(size_t nCapacity);
        size_t nMask;
        std::unique_ptr<std::atomic<CRVLog*>[]> slots;
    };
    void Insert(Table& table, CRVLog* log, size_t nHash);
    void Grow();

    std::atomic<Table*> m_table{nullptr};
    std::vector<std::unique_ptr<Table>> m_tables; // every table made, the newest last
    size_t m_nCount = 0;
};

#endif // RVQLOG_LOGINDEX_H

#include "logs/logindex.h"

#include "logs/bytehash.h"
#include "logs/crvlog.h"

namespace {

constexpr size_t kFirstCapacity = 16;

// Generations of every index of the process, never given twice. 0 is never
// given: it is what a thread that has found no log yet holds (ThreadState).
std::atomic<quint64> gLastGeneration{0};

quint64 NextGeneration()
{
    return gLastGeneration.fetch_add(1, std::memory_order_relaxed) + 1;
}

// True when a and b, both n bytes long, are equal: a word at a time, the
// last word overlapping the ones before (no call, so the lookup needs no
// registers saved).
inline bool SameBytes(const char* a, const char* b, size_t n)
{
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) {
            if (LoadBytes(a + i, 8) != LoadBytes(b + i, 8))
                return false;
        }
        return LoadBytes(a + n - 8, 8) == LoadBytes(b + n - 8, 8);
    }
    if (n >= 4)
        return LoadBytes(a, 4) == LoadBytes(b, 4)
            && LoadBytes(a + n - 4, 4) == LoadBytes(b + n - 4, 4);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

std::string_view View(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

} // namespace

LogIndex::Table::Table(size_t nCapacity)
    : nMask(nCapacity - 1)
    , entries(new std::atomic<const Entry*>[nCapacity])
{
    for (size_t i = 0; i < nCapacity; ++i)
        entries[i].store(nullptr, std::memory_order_relaxed);
}

LogIndex::LogIndex()
    : m_nGeneration(NextGeneration())
{
}

LogIndex::~LogIndex() = default;

CRVLog* LogIndex::Find(std::string_view szName) const
{
    const Table* table = m_table.load(std::memory_order_acquire);
    if (!table)
        return nullptr;
    // Linear probing up to the first empty slot; the table is never more
    // than half full, so a missing name ends its walk soon too.
    const size_t hash = HashBytes(szName);
    for (size_t i = hash;; ++i) {
        const Entry* entry = table->entries[i & table->nMask].load(std::memory_order_acquire);
        if (!entry)
            return nullptr;
        if (entry->nHash == hash && entry->name.size() == szName.size()
            && SameBytes(entry->name.data(), szName.data(), szName.size()))
            return entry->log;
    }
}

void LogIndex::Add(CRVLog* log, const QByteArray& baName)
{
    const Table* table = m_table.load(std::memory_order_relaxed);
    if (!table || (m_entries.size() + 1) * 2 > table->nMask + 1)
        Grow();
    const std::string_view name = View(baName);
    m_entries.push_back(std::make_unique<Entry>(Entry{HashBytes(name), std::string(name), log}));
    Insert(*m_tables.back(), m_entries.back().get());
}

void LogIndex::Insert(Table& table, const Entry* entry)
{
    for (size_t i = entry->nHash;; ++i) {
        std::atomic<const Entry*>& slot = table.entries[i & table.nMask];
        if (!slot.load(std::memory_order_relaxed)) {
            slot.store(entry, std::memory_order_release);
            return;
        }
    }
}

void LogIndex::Grow()
{
    const Table* old = m_table.load(std::memory_order_relaxed);
    auto table = std::make_unique<Table>(old ? (old->nMask + 1) * 2 : kFirstCapacity);
    for (const auto& entry : m_entries)
        Insert(*table, entry.get());
    m_table.store(table.get(), std::memory_order_release);
    m_tables.push_back(std::move(table));
}

void LogIndex::Clear()
{
    m_nGeneration.store(NextGeneration(), std::memory_order_relaxed);
    m_table.store(nullptr, std::memory_order_release);
    m_tables.clear();
    m_entries.clear();
}

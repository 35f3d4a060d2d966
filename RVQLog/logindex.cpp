/*
 * An open-addressing hash table of log pointers that can be searched while logs are being added.
 * Add makes room first and then fills one slot, while Grow rehashes into a table twice as large
 * before publishing it. Find stays on the table it loaded, so it may miss a log added meanwhile.
 */
#include "logindex.h"

#include "crvlog.h"

namespace {

// A power of two, which doubling preserves, so that masking with nMask wraps a probe around the
// slots.
constexpr size_t kFirstCapacity = 16;

// FNV-1a over the name's bytes: names are short, and any spread will do.
size_t HashOf(std::string_view name)
{
    size_t h = 14695981039346656037ull;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string_view View(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

} // namespace

LogIndex::Table::Table(size_t nCapacity)
    : nMask(nCapacity - 1)
    , slots(new std::atomic<CRVLog*>[nCapacity])
{
    for (size_t i = 0; i < nCapacity; ++i)
        slots[i].store(nullptr, std::memory_order_relaxed);
}

LogIndex::~LogIndex() = default;

CRVLog* LogIndex::Find(std::string_view szName) const
{
    const Table* table = m_table.load(std::memory_order_acquire);
    if (!table)
        return nullptr;
    // Linear probing up to the first empty slot; the table is never more
    // than half full, so a missing name ends its walk soon too.
    for (size_t i = HashOf(szName);; ++i) {
        CRVLog* log = table->slots[i & table->nMask].load(std::memory_order_acquire);
        if (!log || log->HasName(szName))
            return log;
    }
}

void LogIndex::Add(CRVLog* log, const QByteArray& baName)
{
    // With 16 slots the ninth log gives 9 * 2 = 18 > 16 and doubles the table to 32. The null test
    // comes first, as m_tables is empty then.
    if (!m_table.load(std::memory_order_relaxed) || (m_nCount + 1) * 2 > m_tables.back()->nMask + 1)
        Grow();
    Insert(*m_tables.back(), log, HashOf(View(baName)));
    ++m_nCount;
}

void LogIndex::Insert(Table& table, CRVLog* log, size_t nHash)
{
    for (size_t i = nHash;; ++i) {
        std::atomic<CRVLog*>& slot = table.slots[i & table.nMask];
        if (!slot.load(std::memory_order_relaxed)) {
            slot.store(log, std::memory_order_release);
            return;
        }
    }
}

void LogIndex::Grow()
{
    const Table* old = m_table.load(std::memory_order_relaxed);
    auto table = std::make_unique<Table>(old ? (old->nMask + 1) * 2 : kFirstCapacity);
    if (old) {
        for (size_t i = 0; i <= old->nMask; ++i) {
            // The old slots are only read, as a lookup may still be walking them.
            if (CRVLog* log = old->slots[i].load(std::memory_order_relaxed))
                Insert(*table, log, HashOf(View(log->NameUtf8())));
        }
    }
    // Published once filled, so a lookup never meets a half-copied table.
    m_table.store(table.get(), std::memory_order_release);
    m_tables.push_back(std::move(table));
}

void LogIndex::Clear()
{
    // The next Add finds no table and starts again at kFirstCapacity.
    m_table.store(nullptr, std::memory_order_release);
    m_tables.clear();
    m_nCount = 0;
}

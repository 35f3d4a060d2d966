// A cheap hash of a short byte string, for the library's lookup tables.
#ifndef RVQLOG_BYTEHASH_H
#define RVQLOG_BYTEHASH_H

#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <string_view>

// Loads n (at most 8) bytes at p into the low end of a word.
inline quint64 LoadBytes(const char* p, size_t n)
{
    quint64 v = 0;
    memcpy(&v, p, n);
    return v;
}

// Odd 64-bit multipliers that spread every input bit over the word: the
// golden ratio's, and the two of MurmurHash3's finaliser.
constexpr quint64 kHashSeedMultiplier = 0x9E3779B97F4A7C15ull;
constexpr quint64 kHashStepMultiplier = 0xFF51AFD7ED558CCDull;
constexpr quint64 kHashFinalMultiplier = 0xC4CEB9FE1A85EC53ull;

// A hash of the bytes in a few steps whatever their length: names and
// paths are short, and lookups run on every record. Two overlapping loads
// cover a short string; a longer one is taken eight bytes at a time.
inline size_t HashBytes(std::string_view bytes)
{
    const char* p = bytes.data();
    const size_t n = bytes.size();
    quint64 h = n * kHashSeedMultiplier;
    if (n >= 8) {
        for (size_t i = 0; i + 8 <= n; i += 8)
            h = (h ^ LoadBytes(p + i, 8)) * kHashStepMultiplier;
        h ^= LoadBytes(p + n - 8, 8);
    } else if (n >= 4) {
        h ^= LoadBytes(p, 4) << 32 | LoadBytes(p + n - 4, 4);
    } else if (n > 0) {
        h ^= quint64(uchar(p[0])) << 16 | quint64(uchar(p[n / 2])) << 8 | uchar(p[n - 1]);
    }
    h *= kHashFinalMultiplier;
    return size_t(h ^ (h >> 29));
}

#endif // RVQLOG_BYTEHASH_H

// A log's name kept for the host's names to be compared with: the usual
// record finds its log by comparing the name it is given, a C string of
// unknown length, with that of the log its thread wrote to last.
#ifndef RVQLOG_NAMEMATCH_H
#define RVQLOG_NAMEMATCH_H

#include <QByteArray>
#include <QtGlobal>

#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class NameMatch {
public:
    NameMatch() { Assign(QByteArray()); }
    Q_DISABLE_COPY(NameMatch)

    void Assign(const QByteArray& baName);

    // True when sz (not null) holds the name's bytes and then its end.
    bool IsNamedBy(const char* sz) const;

private:
    // Zero bytes before and after the name: a block of the host's string
    // is compared with the name's bytes at the same places in their
    // blocks, wherever the string begins.
    static constexpr size_t kPadding = 16;

    std::unique_ptr<char[]> m_bytes; // padding, name, terminator, padding
    size_t m_nSize;
};

// With SSE2, sixteen bytes a step, in the aligned blocks that hold the
// host's string (strncmp, a call with its own checks, took 13
// instructions more for the benchmark's name).
// Such a block never straddles a page, and a block is read only when the
// one before matched the name without its end, so the string goes on into
// it: nothing past the page of the string's end is read. The sanitizers
// would take the bytes read past the end for overflows.
[[gnu::no_sanitize_address, gnu::no_sanitize_thread]] inline bool
NameMatch::IsNamedBy(const char* sz) const
{
#if defined(__SSE2__)
    const unsigned skip = unsigned(reinterpret_cast<quintptr>(sz) & 15);
    const char* block = sz - skip;
    // ours[skip + i] is the name's byte i.
    const char* ours = m_bytes.get() + kPadding - skip;
    const size_t end = skip + m_nSize + 1; // past the terminator
    unsigned from = skip;
    for (size_t at = 0;; at += 16) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(block + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ours + at));
        const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        const unsigned upTo = end - at < 16 ? unsigned(end - at) : 16;
        const unsigned need = ((1u << upTo) - 1) & ~((1u << from) - 1);
        if ((same & need) != need)
            return false;
        if (end - at <= 16)
            return true;
        from = 0;
    }
#else
    return strncmp(sz, m_bytes.get() + kPadding, m_nSize + 1) == 0;
#endif
}

#endif // RVQLOG_NAMEMATCH_H

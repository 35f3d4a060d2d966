// Text at the interface: UTF-8 arguments as the library stores them.
#ifndef RVQLOG_UTF8TEXT_H
#define RVQLOG_UTF8TEXT_H

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// True when none of the bytes has its high bit set. Inline, for names and
// the full check's runs of ASCII, and sixteen bytes a step where it can
// (the last block overlapping the ones before); it never reads past the
// end.
// The sixteen-byte loop does not stop at the first high bit: a text in
// another script goes on to the full check, which costs far more than
// the rest of this pass. Without SSE2 the word loop stops there, as its
// test is taken at every word anyway.
inline bool IsAscii(std::string_view bytes)
{
    const char* s = bytes.data();
    const size_t n = bytes.size();
#if defined(__SSE2__)
    if (n >= 16) {
        const auto load = [s](size_t i) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        };
        __m128i any = load(n - 16);
        for (size_t i = 0; i + 16 < n; i += 16)
            any = _mm_or_si128(any, load(i));
        return _mm_movemask_epi8(any) == 0;
    }
#endif
    constexpr quint64 kHighBits = 0x8080808080808080ULL;
    const auto word = [s](size_t i) {
        quint64 w;
        memcpy(&w, s + i, 8);
        return w;
    };
    if (n >= 8) {
        quint64 any = word(n - 8);
        for (size_t i = 0; i + 8 <= n; i += 8) {
            any |= word(i);
            if (any & kHighBits)
                return false;
        }
        return true;
    }
    unsigned char any = 0;
    for (size_t i = 0; i < n; ++i)
        any |= static_cast<unsigned char>(s[i]);
    return any < 0x80;
}

// A C string's length, and whether all of it is ASCII.
struct ScannedText {
    size_t size;
    bool bAscii;
};

#if defined(__SSE2__)
// One bit for each byte of the aligned block that is not above 0 as a
// signed byte: the terminator, or one with its high bit set. For ScanText,
// and exempt from the sanitizers as it is.
[[gnu::always_inline, gnu::no_sanitize_address, gnu::no_sanitize_thread]] inline unsigned
StopsInBlock(const char* block)
{
    const __m128i bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    return unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_setzero_si128()))) ^ 0xFFFF;
}
#endif

// Measures a C string and tests it for ASCII in one pass: every record's
// text goes through here, and strlen followed by IsAscii read it twice.
// With SSE2 it reads the aligned sixteen-byte blocks that hold the string,
// as the C library's strlen does: such a block never straddles a page, so
// the bytes it reads past the terminator cannot fault, and they decide
// nothing. The sanitizers would take those bytes for overflows.
[[gnu::no_sanitize_address, gnu::no_sanitize_thread]] inline ScannedText ScanText(const char* sz)
{
#if defined(__SSE2__)
    const auto start = reinterpret_cast<quintptr>(sz);
    const char* block = reinterpret_cast<const char*>(start & ~quintptr(15));
    size_t at = 0;
    // The bytes of the first block before the string shifted out.
    unsigned stops = StopsInBlock(block) >> (start & 15);
    if (stops == 0) {
        do {
            block += 16;
            stops = StopsInBlock(block);
        } while (stops == 0);
        at = size_t(block - sz);
    }
    at += size_t(__builtin_ctz(stops));
    if (sz[at] == '\0')
        return {at, true};
    return {at + strlen(sz + at), false};
#else
    const std::string_view bytes(sz);
    return {bytes.size(), IsAscii(bytes)};
#endif
}

// True when the bytes begin with UTF-8's byte-order mark, EF BB BF.
inline bool StartsWithByteOrderMark(std::string_view bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB
        && uchar(bytes[2]) == 0xBF;
}

// True when bytes that are not all ASCII survive a QString round trip
// unchanged: valid UTF-8 without a leading byte-order mark.
bool IsStableNonAscii(std::string_view bytes);

// True when the bytes survive a QString round trip unchanged. ASCII, nearly
// every text, always does (it has no byte-order mark).
inline bool IsStableUtf8(std::string_view bytes)
{
    return IsAscii(bytes) || IsStableNonAscii(bytes);
}

// A UTF-8 argument as the library stores it: the bytes Qt gives for
// QString::fromUtf8(arg).toUtf8(). Valid UTF-8 is used in place; anything
// else (invalid sequences, a leading byte-order mark) goes through Qt.
class Utf8Arg {
public:
    explicit Utf8Arg(const char* sz)
    {
        if (!sz)
            return;
        const ScannedText scanned = ScanText(sz);
        m_view = std::string_view(sz, scanned.size);
        if (!scanned.bAscii && !IsStableNonAscii(m_view))
            Convert(sz);
    }
    std::string_view View() const { return m_view; }

private:
    [[gnu::noinline]] void Convert(const char* sz);

    std::string_view m_view;
    // Only made for a text Qt changes: a record's usual path builds and
    // destroys nothing.
    std::optional<QByteArray> m_converted;
};

#endif // RVQLOG_UTF8TEXT_H

#include "format/continuationlines.h"

#include <cstring>
#include <new>

namespace {

// The first byte of every line break: the one-byte breaks, and the lead
// bytes of NEL (C2 85) and of LS and PS (E2 80 A8, E2 80 A9).
bool MayStartLineBreak(unsigned char c)
{
    return (c >= '\n' && c <= '\r') || (c >= 0x1c && c <= 0x1e) || c == 0xc2 || c == 0xe2;
}

// The bytes of the line break that begins at text[i], 0 if none does.
size_t LineBreakAt(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
    };
    const unsigned char c = byte(i);
    if (!MayStartLineBreak(c))
        return 0;
    if (c == '\r')
        return byte(i + 1) == '\n' ? 2 : 1;
    if (c == 0xc2)
        return byte(i + 1) == 0x85 ? 2 : 0;
    if (c == 0xe2)
        return byte(i + 1) == 0x80 && (byte(i + 2) == 0xa8 || byte(i + 2) == 0xa9) ? 3 : 0;
    return 1;
}

// Calls onBreak(end) with the index just past each line break, in order.
template <typename OnBreak>
void ForEachLineBreak(std::string_view text, OnBreak onBreak)
{
    for (size_t i = 0; i < text.size();) {
        const size_t n = LineBreakAt(text, i);
        if (n == 0) {
            ++i;
            continue;
        }
        i += n;
        onBreak(i);
    }
}

// The text up to its first line break.
std::string_view FirstLine(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (LineBreakAt(text, i))
            return text.substr(0, i);
    }
    return text;
}

} // namespace

size_t CountLineBreaks(std::string_view text)
{
    size_t n = 0;
    ForEachLineBreak(text, [&](size_t) { ++n; });
    return n;
}

std::string_view ContinuedText(std::string_view text, std::unique_ptr<char[]>& storage)
{
    const size_t nBreaks = CountLineBreaks(text);
    if (nBreaks == 0)
        return text;
    const size_t size = text.size() + nBreaks * kContinuationMark.size();
    storage.reset(new (std::nothrow) char[size]);
    if (!storage)
        return FirstLine(text);
    char* out = storage.get();
    size_t copied = 0;
    ForEachLineBreak(text, [&](size_t end) {
        memcpy(out, text.data() + copied, end - copied);
        out += end - copied;
        memcpy(out, kContinuationMark.data(), kContinuationMark.size());
        out += kContinuationMark.size();
        copied = end;
    });
    memcpy(out, text.data() + copied, text.size() - copied);
    return std::string_view(storage.get(), size);
}

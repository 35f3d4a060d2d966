#include "format/utf8text.h"

#include <QString>

bool IsStableNonAscii(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // QString::fromUtf8 drops a leading byte-order mark.
    if (StartsWithByteOrderMark(bytes))
        return false;
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // A run of ASCII, the common case: sixteen bytes at a time.
            while (i + 16 <= n && IsAscii(bytes.substr(i, 16)))
                i += 16;
            while (i < n && s[i] < 0x80)
                ++i;
            continue;
        }
        int len;
        unsigned lo = 0x80, hi = 0xBF; // bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        if (i + size_t(len) > n || s[i + 1] < lo || s[i + 1] > hi)
            return false;
        for (int k = 2; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += size_t(len);
    }
    return true;
}

void Utf8Arg::Convert(const char* sz)
{
    m_converted = QString::fromUtf8(sz).toUtf8();
    m_view = std::string_view(m_converted->constData(), size_t(m_converted->size()));
}

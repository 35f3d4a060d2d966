/*
 * Checks, repairs and cuts runs of bytes so that they are UTF-8 without NUL. The check only reads,
 * while the repair goes through a QString and builds a new array. The cut counts on well-formed
 * input, since it looks only at continuation bytes to find where a character starts.
 */
#include "utf8.h"

#include <QString>

namespace {

// The length of the well-formed sequence at p (1 to 4), or 0.
int SequenceLength(const unsigned char* p, const unsigned char* end)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return c == 0 ? 0 : 1;
    int n;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        else if (c == 0xED)
            high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90; // overlong
        else if (c == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so that p[1] and later bytes are read only when they lie before
    // end; a character cut off there gives 0.
    if (end - p < n || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return n;
}

} // namespace

bool IsStorableUtf8(const char* p, int n)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    const unsigned char* end = s + n;
    while (s < end) {
        if (*s >= 0x80 || *s == 0) {
            const int len = SequenceLength(s, end);
            if (len == 0)
                return false;
            s += len;
        } else {
            ++s;
        }
    }
    return true;
}

QByteArray StorableUtf8(const char* p, int n)
{
    QString text = QString::fromUtf8(p, n);
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return text.toUtf8();
}

int Utf8PrefixLength(const char* p, int n, int nLimit)
{
    if (n <= nLimit)
        return n;
    // Here n > nLimit, so p[nLimit] is one of the n bytes. For "a\xc3\xa9" and a limit of 2, p[2]
    // is a continuation byte and p[1] is not: the result is 1.
    int len = nLimit;
    // Step back over continuation bytes to the start of a character.
    while (len > 0 && (static_cast<unsigned char>(p[len]) & 0xC0) == 0x80)
        --len;
    return len;
}

// UTF-8 as the store takes it.
#ifndef RVQLOG_TOOL_SHIPPER_UTF8_H
#define RVQLOG_TOOL_SHIPPER_UTF8_H

#include <QByteArray>

// True when the n bytes at p are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF) and hold no NUL, which PostgreSQL's
// text cannot hold.
bool IsStorableUtf8(const char* p, int n);

// The bytes as the library's readers decode them (QString::fromUtf8: each
// malformed sequence becomes U+FFFD), with NUL as U+FFFD too:
//   "a\xff" "b" -> "a\xef\xbf\xbd" "b"
QByteArray StorableUtf8(const char* p, int n);

// The length of the longest prefix of the n well-formed bytes at p that is
// at most nLimit bytes and ends between two characters.
int Utf8PrefixLength(const char* p, int n, int nLimit);

#endif // RVQLOG_TOOL_SHIPPER_UTF8_H

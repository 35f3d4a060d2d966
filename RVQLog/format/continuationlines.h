// Continuation lines: every line break inside a record's text is followed
// by a mark, so that no line of the text can pass for a record of its own.
//
//   "disk full\r\n2024-03-05 09:05:03:007  √操作：door opened"
//     -> "disk full\r\n\t| 2024-03-05 09:05:03:007  √操作：door opened"
//
// A record line always begins with its time stamp, a digit; a continued
// line always begins with the mark, a TAB. A break is any place where a
// reader may end a line: CR LF (one break), LF, CR, VT, FF, the separators
// FS, GS and RS, NEL (U+0085), LS (U+2028) and PS (U+2029). The break
// itself is kept, so the host's text is the written text with the mark
// after each break taken away.
#ifndef RVQLOG_CONTINUATIONLINES_H
#define RVQLOG_CONTINUATIONLINES_H

#include <cstddef>
#include <memory>
#include <string_view>

// What follows each line break of a continued text.
inline constexpr std::string_view kContinuationMark = "\t| ";

// The line breaks of a text (valid UTF-8, as Utf8Arg gives it).
size_t CountLineBreaks(std::string_view text);

// The text with kContinuationMark after each line break, written into
// storage; the text itself, in place, when it has none:
//   "a\nb\r\nc\r" -> "a\n\t| b\r\n\t| c\r\t| ".
// Without the memory for the copy, the text up to its first line break:
// no forged line gets in either way. Out of line: by default no record
// asks for it.
[[gnu::noinline]] std::string_view ContinuedText(std::string_view text,
                                                 std::unique_ptr<char[]>& storage);

#endif // RVQLOG_CONTINUATIONLINES_H

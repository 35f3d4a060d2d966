/*
 * Spells out the control characters of record text in a changed copy; text made of plain bytes
 * alone comes back without one.
 */
#include "terminaltext.h"

namespace {

bool IsPlainByte(unsigned char c)
{
    // 0xc2 begins the UTF-8 form of U+0080 to U+00BF, so the byte after it has to decide.
    return (c >= 0x20 && c != 0x7f && c != 0xc2) || c == '\n' || c == '\t';
}

} // namespace

QByteArray VisibleControls(const QByteArray& text, bool bKeepCrLf)
{
    int i = 0;
    while (i < text.size() && IsPlainByte(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == text.size())
        return text; // the usual record: nothing to show otherwise
    QByteArray out = text.left(i);
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == '\r' && next == '\n' && bKeepCrLf) {
            out += '\r';
        } else if (c < 0x20 && c != '\n' && c != '\t') {
            out += '^';
            out += char(c + 0x40);
        } else if (c == 0x7f) {
            out += "^?";
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // The second byte equals the code point here: 0xc2 0x9b is U+009B. It is used up,
            // hence the extra step.
            out += "<U+00" + QByteArray::number(next, 16).toUpper() + '>';
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

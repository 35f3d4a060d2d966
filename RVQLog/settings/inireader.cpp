// The INI syntax of Qt's QSettings (IniFormat), reproduced rule for rule
// so that Debug.ini means what it always meant: ";" comments, "[section]"
// headers, "%XX" and "\" in names, quotes, escapes and "," lists in values,
// and the "@" forms of typed values.
#include "settings/inireader.h"

#include <QStringList>
#include <QTextCodec>

#include <climits>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineSpace(char c)
{
    return IsBlank(c) || c == '\n' || c == '\r';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// One logical line from pos on: leading white space skipped, ";" comment
// lines skipped, ended by a line break or an inline ";" outside quotes. A
// backslash takes the next character (a line break too) with it. start
// and length give the line, equals the first "=" outside quotes or -1;
// false at the end of the data.
bool NextLine(const QByteArray& data, int& pos, int& start, int& length, int& equals)
{
    const int size = data.size();
    bool inQuotes = false;
    equals = -1;
    start = pos;
    while (start < size && IsLineSpace(data.at(start)))
        ++start;
    int i = start;
    while (i < size) {
        const char c = data.at(i++);
        if (c == '=') {
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start; // the break that ends a comment line
            } else if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    length = i - start;
    return length > 0;
}

// A section or key name: Latin-1, "\" stands for "/", "%XX" and "%UXXXX"
// for one character.
QString UnescapedName(const QByteArray& data, int from, int to)
{
    QString name;
    int i = from;
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            name += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == to - 1) {
            name += QLatin1Char(c);
            ++i;
            continue;
        }
        const bool wide = data.at(i + 1) == 'U';
        const int first = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        bool ok = false;
        const int code = first + digits <= to ? data.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            name += QLatin1Char('%');
            ++i;
            continue;
        }
        name += QChar(ushort(code & 0xffff));
        i = first + digits;
    }
    return name;
}

// The character a backslash escape names, or 0.
char NamedEscape(char c)
{
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"': case '?': case '\'': case '\\': return c;
    default: return 0;
    }
}

void ChopTrailingBlanks(QString& text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// A value's text, or its items when an unquoted "," makes it a list.
struct RawValue {
    QString text;
    QStringList items;
    bool isList = false;
};

// Blanks around a value and its items go, unless quoted, and never those
// that an escape produced or that come before one.
RawValue UnescapedValue(const QByteArray& data, int from, int to, QTextCodec* codec)
{
    RawValue value;
    bool inQuotes = false;
    bool quoted = false;  // the current item has a quote
    bool chopEnd = true;  // an escape that runs to the end keeps the blanks
    int chopLimit = 0;
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && IsBlank(data.at(i)))
            ++i;
        chopLimit = value.text.size();
    };
    // "\x" and "\0".."\7" take every digit that follows; the character is
    // the low 16 bits.
    auto appendNumber = [&](int shift, auto isDigit, auto digitValue, unsigned start) {
        unsigned code = start;
        while (i < to && isDigit(data.at(i)))
            code = ((code << shift) + unsigned(digitValue(data.at(i++)))) & 0xffffu;
        value.text += QChar(ushort(code));
        chopEnd = i < to;
    };
    skipBlanks();
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            if (++i >= to) {
                chopEnd = false;
                break;
            }
            const char e = data.at(i++);
            if (const char named = NamedEscape(e)) {
                value.text += QLatin1Char(named);
            } else if (e == 'x') {
                if (i >= to) {
                    chopEnd = false;
                    break;
                }
                if (IsHexDigit(data.at(i))) {
                    appendNumber(4, IsHexDigit, HexValue, 0);
                    if (!chopEnd)
                        break;
                }
            } else if (e >= '0' && e <= '7') {
                appendNumber(3, [](char d) { return d >= '0' && d <= '7'; },
                             [](char d) { return d - '0'; }, unsigned(e - '0'));
                if (!chopEnd)
                    break;
            } else if (e == '\n' || e == '\r') {
                // A line continuation: the break, CR LF or LF CR, goes.
                if (i < to && (data.at(i) == '\n' || data.at(i) == '\r') && data.at(i) != e)
                    ++i;
            }
            chopLimit = value.text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                ChopTrailingBlanks(value.text, chopLimit);
            if (!value.isList) {
                value.isList = true;
                value.items.clear();
            }
            value.items.append(value.text);
            value.text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            // A run up to the next escape, quote or comma, decoded at once.
            int j = i + 1;
            while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
                ++j;
            value.text += codec ? codec->toUnicode(data.constData() + i, j - i)
                                : QString::fromLatin1(data.constData() + i, j - i);
            i = j;
        }
    }
    if (chopEnd && !quoted)
        ChopTrailingBlanks(value.text, chopLimit);
    if (value.isList)
        value.items.append(value.text);
    return value;
}

// The words of "@Rect(1 2 3 4)" as Qt counts them: one per blank and one
// for the closing parenthesis.
int TypedArgumentCount(const QString& text, int open)
{
    const QString args = text.mid(open + 1);
    return args.count(QLatin1Char(' ')) + args.count(QLatin1Char(')'));
}

// The "@" forms of Qt's typed values. A serialized variant or date is not
// decoded: nobody writes Debug.ini that way, and Qt too finds no value in
// one that is not a valid serialization.
IniValue TypedValue(const QString& text)
{
    if (text.startsWith(QLatin1Char('@')) && text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return IniValue(IniValue::Bytes, QString::fromLatin1(text.mid(11, text.size() - 12).toLatin1()));
        if (text.startsWith(QLatin1String("@String(")))
            return IniValue(IniValue::Text, text.mid(8, text.size() - 9));
        if (text.startsWith(QLatin1String("@Variant(")) || text.startsWith(QLatin1String("@DateTime(")))
            return IniValue();
        if ((text.startsWith(QLatin1String("@Rect(")) && TypedArgumentCount(text, 5) == 4)
            || (text.startsWith(QLatin1String("@Size(")) && TypedArgumentCount(text, 5) == 2)
            || (text.startsWith(QLatin1String("@Point(")) && TypedArgumentCount(text, 6) == 2))
            return IniValue(IniValue::Other, QString());
        if (text == QLatin1String("@Invalid()"))
            return IniValue();
    }
    if (text.startsWith(QLatin1String("@@")))
        return IniValue(IniValue::Text, text.mid(1));
    return IniValue(IniValue::Text, text);
}

// The section a "[...]" line names: "system" -> "system/"; "General"
// (any case) is the unnamed one, "" (whose keys the library never reads).
QString SectionName(const QByteArray& data, int start, int length)
{
    const int close = data.indexOf(']', start);
    QByteArray header = close == -1 || close >= start + length
        ? data.mid(start + 1, length - 1)
        : data.mid(start + 1, close - start - 1);
    header = header.trimmed();
    if (qstricmp(header.constData(), "general") == 0)
        return QString();
    if (qstricmp(header.constData(), "%general") == 0)
        return QLatin1String(header.constData() + 1) + QLatin1Char('/');
    return UnescapedName(header, 0, header.size()) + QLatin1Char('/');
}

} // namespace

QString IniValue::ToString() const
{
    switch (m_kind) {
    case Text:
        return m_text;
    case Bytes:
        return QString::fromUtf8(m_text.toLatin1());
    default:
        return QString();
    }
}

bool IniValue::ToInt(int* pn) const
{
    bool ok = false;
    qlonglong n = 0;
    if (m_kind == Text)
        n = m_text.toLongLong(&ok);
    else if (m_kind == Bytes)
        n = m_text.toLatin1().toLongLong(&ok);
    if (!ok || n < qlonglong(INT_MIN) || n > qlonglong(INT_MAX))
        return false;
    *pn = int(n);
    return true;
}

IniReader::IniReader(const QByteArray& data, QTextCodec* codec)
    : m_codec(codec)
{
    // A UTF-8 byte order mark is skipped. (QSettings switches to UTF-8 on
    // one, but the codec the library then set took its place again.)
    int pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    // Sections of the same name are joined; a header with no lines still
    // counts for the lookup in Value.
    QString section;
    int sectionStart = 0;
    auto flush = [&](int end) {
        QByteArray& lines = m_unparsed[section];
        if (!lines.isEmpty())
            lines += '\n';
        lines += data.mid(sectionStart, end - sectionStart);
    };
    int start = 0;
    int length = 0;
    int equals = 0;
    while (NextLine(data, pos, start, length, equals)) {
        if (data.at(start) != '[')
            continue;
        flush(start);
        section = SectionName(data, start, length);
        sectionStart = pos;
    }
    flush(data.size());
}

IniValue IniReader::Value(const QString& key)
{
    ParseSectionFor(key);
    return m_values.value(key);
}

void IniReader::ParseSectionFor(const QString& key)
{
    // As QSettings finds a key's section: the greatest section name not
    // above the key, if it begins the key; the unnamed one never.
    auto it = m_unparsed.upperBound(key);
    if (it == m_unparsed.begin())
        return;
    --it;
    if (it.key().isEmpty() || !key.startsWith(it.key()))
        return;
    ParseSection(it.key(), it.value());
    m_unparsed.erase(it);
}

void IniReader::ParseSection(const QString& section, const QByteArray& lines)
{
    int pos = 0;
    int start = 0;
    int length = 0;
    int equals = 0;
    while (NextLine(lines, pos, start, length, equals)) {
        if (equals == -1)
            continue;
        int nameEnd = equals;
        while (nameEnd > start && IsBlank(lines.at(nameEnd - 1)))
            --nameEnd;
        const QString key = section + UnescapedName(lines, start, nameEnd);
        const RawValue raw = UnescapedValue(lines, equals + 1, start + length, m_codec);
        // A later line of the same key wins.
        m_values.insert(key, raw.isList ? IniValue(IniValue::Other, QString()) : TypedValue(raw.text));
    }
}

/*
 * Maps type words of the command line to numbers, and numbers and line prefixes to a RecordKind.
 * Two constant tables drive it: a word is matched against the names before it is tried as a
 * decimal number, and a line is classified by the bytes right behind its 23-byte stamp. Whatever
 * matches no prefix is Plain.
 */
#include "recordtype.h"

#include <climits>

namespace {

struct NamedType {
    const char* name;
    int type;
};

const NamedType kNames[] = {
    {"plain", 0}, {"debug", 1}, {"error", 2}, {"operation", 4}, {"key", 5}, {"common", 6},
};

struct MarkedPrefix {
    RecordKind kind;
    const char* separatorAndPrefix; // the blank after the stamp, then the prefix
};

const MarkedPrefix kPrefixes[] = {
    {RecordKind::Debug, "  ~调试："},   {RecordKind::Error, "  ×错误："},
    {RecordKind::Operation, "  √操作："}, {RecordKind::Key, "  *按键："},
    {RecordKind::Common, "  +普通："},
};

const int kStampLength = 23;

} // namespace

bool ParseRecordType(const QString& strWord, int& nType)
{
    for (const NamedType& n : kNames) {
        if (strWord == QLatin1String(n.name)) {
            nType = n.type;
            return true;
        }
    }
    bool ok = false;
    const qlonglong value = strWord.toLongLong(&ok, 10);
    // toLongLong ignores blanks around the digits, so comparing with the trimmed word is what
    // turns " 4" away. The range test keeps the cast to int exact.
    if (!ok || value < INT_MIN || value > INT_MAX || strWord.trimmed() != strWord)
        return false;
    nType = int(value);
    return true;
}

bool ParseTypeWord(const QString& strWord, int& nType)
{
    int type = 0;
    if (!ParseRecordType(strWord, type) || type < 0 || type > 6)
        return false;
    nType = type;
    return true;
}

RecordKind KindOfType(int nType)
{
    switch (nType) {
    case 1: return RecordKind::Debug;
    case 2: return RecordKind::Error;
    case 4: return RecordKind::Operation;
    case 5: return RecordKind::Key;
    case 6: return RecordKind::Common;
    default: return RecordKind::Plain;
    }
}

RecordKind KindOfLine(const QByteArray& line)
{
    for (const MarkedPrefix& p : kPrefixes) {
        const int n = int(qstrlen(p.separatorAndPrefix));
        // The size test keeps the comparison inside the line, so a bare 23-byte stamp ends up
        // Plain.
        if (line.size() >= kStampLength + n
            && qstrncmp(line.constData() + kStampLength, p.separatorAndPrefix, uint(n)) == 0)
            return p.kind;
    }
    return RecordKind::Plain;
}

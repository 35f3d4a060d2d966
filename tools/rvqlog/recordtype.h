// Record types as the command line names them.
#ifndef RVQLOG_TOOL_RECORDTYPE_H
#define RVQLOG_TOOL_RECORDTYPE_H

#include <QByteArray>
#include <QString>

// What a record line's prefix says about it. Types 0, 3 and every value
// outside the enumeration share the unmarked form, so they read back as
// Plain.
enum class RecordKind { Plain, Debug, Error, Operation, Key, Common };

// "plain" 0, "debug" 1, "error" 2, "operation" 4, "key" 5, "common" 6, or
// any decimal int (the library writes unknown values unmarked). False for
// anything else.
bool ParseRecordType(const QString& strWord, int& nType);

// The TYPE word of "write NAME TYPE TEXT": one of the names above or a
// number of the enumeration, 0 to 6. Narrower than ParseRecordType, so
// that a text that happens to start with a number ("2024 was a good
// year") is not taken for a type.
bool ParseTypeWord(const QString& strWord, int& nType);

// The types of the enumeration, ELT_Log_ALL to ELT_Log_Common.
const int kFirstType = 0;
const int kLastType = 6;

// The kind that a record of type nType reads back as.
RecordKind KindOfType(int nType);

// The kind of a record line from the bytes after its 23-byte time stamp:
// " " then the prefix (" ~调试：", " ×错误：", ...), or three blanks.
RecordKind KindOfLine(const QByteArray& line);

#endif // RVQLOG_TOOL_RECORDTYPE_H

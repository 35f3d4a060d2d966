// Debug.ini's values, read from bytes in memory the way Qt's QSettings
// reads an INI file. The library reads the file itself, so that it can cap
// what it reads, and hands the decoding codec in, so the result is the same
// on every Qt version (Qt 6 has no codec setting for QSettings).
#ifndef RVQLOG_INIREADER_H
#define RVQLOG_INIREADER_H

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

class QTextCodec;

// One value, reduced to what the library asks of it.
class IniValue {
public:
    enum Kind {
        Absent, // no such key, "@Invalid()", "@Variant(...)", "@DateTime(...)"
        Text,   // text: a plain value, "@String(...)", "@@..."
        Bytes,  // "@ByteArray(...)"
        Other,  // lists ("a, b") and Qt's typed values ("@Rect(1 2 3 4)")
    };

    IniValue() = default;
    IniValue(Kind kind, const QString& text) : m_kind(kind), m_text(text) {}

    bool IsNull() const { return m_kind == Absent; }
    // As QVariant::toString gives it: the text; the bytes as UTF-8; empty
    // for lists and typed values.
    QString ToString() const;
    // True, with the number in *pn, for a decimal integer (as
    // QString::toLongLong reads one) within the range of int. A number
    // outside that range is no number: it never wraps.
    bool ToInt(int* pn) const;

private:
    Kind m_kind = Absent;
    QString m_text; // for Bytes, one character per byte (Latin-1)
};

// The keys of INI text. Sections are split once; a section's lines are
// parsed at the first key looked up in it.
class IniReader {
public:
    // codec decodes the values; null reads them as Latin-1.
    IniReader(const QByteArray& data, QTextCodec* codec);

    // key: "section/name", e.g. "system/Debug".
    IniValue Value(const QString& key);

private:
    void ParseSectionFor(const QString& key);
    void ParseSection(const QString& section, const QByteArray& lines);

    QTextCodec* m_codec;
    QMap<QString, QByteArray> m_unparsed; // "system/" -> the lines below its header
    QHash<QString, IniValue> m_values;
};

#endif // RVQLOG_INIREADER_H

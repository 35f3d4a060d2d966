// How "show" prints records: the forms of --output, colour, and -n.
#ifndef RVQLOG_TOOL_RECORDPRINTER_H
#define RVQLOG_TOOL_RECORDPRINTER_H

#include "records.h"

#include <QByteArray>

#include <cstdio>
#include <deque>

enum class OutputFormat {
    Short, // the lines with LF ends; "NAME:" after the stamp when logs are merged
    // One object a line: time (the file's stamp), timestamp (ISO 8601 with
    // the offset: "2024-03-05T09:05:03.007+08:00"), name, channel, type,
    // text, file.
    Json,
    Raw,   // the bytes as they lie in the file, CR LF included
};

struct PrintOptions {
    OutputFormat format = OutputFormat::Short;
    bool bNames = false; // tag each short line with its log's name
    bool bColor = false; // colour short lines by record type (ANSI)
    int nLines = -1;     // of the history, only the last nLines records; -1 all
    bool bReverse = false; // the history newest first (held until its end)
    bool bUtc = false;     // short lines' stamps in UTC, JSON's timestamp too
    bool bEscape = false;  // control characters shown visibly (a terminal)
};

class RecordPrinter {
public:
    explicit RecordPrinter(const PrintOptions& options, std::FILE* out = stdout);

    // Records of the history are held back while only the last nLines are
    // wanted; after EndOfHistory each record goes out at once.
    void Print(const Record& r);
    void EndOfHistory();
    void Flush() { std::fflush(m_out); }

    // "plain", "debug", "error", "operation", "key", "common".
    static const char* TypeName(RecordKind kind);

private:
    QByteArray Render(const Record& r) const;
    QByteArray RenderShort(const Record& r) const;
    QByteArray RenderJson(const Record& r) const;
    void Write(const QByteArray& bytes);

    PrintOptions m_options;
    std::FILE* m_out;
    bool m_bHolding;
    std::deque<QByteArray> m_held;
};

#endif // RVQLOG_TOOL_RECORDPRINTER_H

#include "recordprinter.h"

#include "terminaltext.h"

#include <QDateTime>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>

namespace {

const int kStampLength = 23;
const char kStampFormat[] = "yyyy-MM-dd hh:mm:ss:zzz";

// The local time a record's stamp names.
QDateTime StampAt(const Record& r)
{
    return QDateTime::fromString(QString::fromLatin1(r.stamp), QLatin1String(kStampFormat));
}

// SGR colours of the terminal, by kind; none for plain records.
const char* ColorOf(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Debug: return "2";       // faint
    case RecordKind::Error: return "1;31";    // bold red
    case RecordKind::Operation: return "32";  // green
    case RecordKind::Key: return "36";        // cyan
    case RecordKind::Common: return "34";     // blue
    case RecordKind::Plain: break;
    }
    return nullptr;
}

} // namespace

RecordPrinter::RecordPrinter(const PrintOptions& options, std::FILE* out)
    : m_options(options)
    , m_out(out)
    , m_bHolding(options.nLines >= 0 || options.bReverse)
{
}

const char* RecordPrinter::TypeName(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Debug: return "debug";
    case RecordKind::Error: return "error";
    case RecordKind::Operation: return "operation";
    case RecordKind::Key: return "key";
    case RecordKind::Common: return "common";
    case RecordKind::Plain: break;
    }
    return "plain";
}

void RecordPrinter::Print(const Record& r)
{
    if (!m_bHolding) {
        Write(Render(r));
        return;
    }
    if (m_options.nLines == 0)
        return;
    // Rendered now: the record's bytes may be large, its rendering is kept
    // only while it is among the last nLines.
    m_held.push_back(Render(r));
    if (m_options.nLines >= 0 && int(m_held.size()) > m_options.nLines)
        m_held.pop_front();
}

void RecordPrinter::EndOfHistory()
{
    if (m_options.bReverse)
        std::reverse(m_held.begin(), m_held.end());
    for (const QByteArray& bytes : m_held)
        Write(bytes);
    m_held.clear();
    m_bHolding = false;
    Flush();
}

void RecordPrinter::Write(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
}

QByteArray RecordPrinter::Render(const Record& r) const
{
    switch (m_options.format) {
    case OutputFormat::Raw: return m_options.bEscape ? VisibleControls(r.bytes, true) : r.bytes;
    case OutputFormat::Json: return RenderJson(r);
    case OutputFormat::Short: break;
    }
    return RenderShort(r);
}

QByteArray RecordPrinter::RenderShort(const Record& r) const
{
    // A part cut off a long record ends where the next part goes on.
    QByteArray text = r.cut ? r.bytes : WithoutLineEnd(r.bytes);
    text.replace("\r\n", "\n");
    const QByteArray end = r.cut ? QByteArray() : QByteArray("\n");
    if (m_options.bUtc && !r.continued)
        text.replace(0, kStampLength, StampAt(r).toUTC().toString(QLatin1String(kStampFormat)).toLatin1());
    if (m_options.bNames && !r.continued)
        text.insert(kStampLength, ' ' + r.source.logName.toUtf8() + ':');
    if (m_options.bEscape)
        text = VisibleControls(text, false);
    const char* color = m_options.bColor ? ColorOf(r.kind) : nullptr;
    if (!color)
        return text + end;
    // Each line coloured on its own, so that a pager that shows part of a
    // record still shows its colour.
    const QByteArray on = QByteArray("\033[") + color + 'm';
    const QByteArray off = "\033[0m";
    text.replace("\n", off + '\n' + on);
    return on + text + off + end;
}

QByteArray RecordPrinter::RenderJson(const Record& r) const
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), QString::fromLatin1(r.stamp));
    const QDateTime at = StampAt(r);
    const QDateTime shown = m_options.bUtc ? at.toUTC() : at.toOffsetFromUtc(at.offsetFromUtc());
    o.insert(QStringLiteral("timestamp"), shown.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("name"), r.source.logName);
    o.insert(QStringLiteral("channel"), r.source.channel);
    o.insert(QStringLiteral("type"), QLatin1String(TypeName(r.kind)));
    o.insert(QStringLiteral("text"), QString::fromUtf8(RecordText(r)));
    o.insert(QStringLiteral("file"), r.source.file);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

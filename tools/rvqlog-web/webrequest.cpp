/*
 * Turns a request's decoded arguments into a checked request struct, or into one message saying
 * what is wrong. Each public parser sets an ArgReader on the arguments, reads the names its
 * request knows, and ends in Finish, which refuses whatever name was not read. Reading goes on
 * after an error and fields are filled all the same, so a caller must look at the returned message
 * before it uses the request.
 */
#include "webrequest.h"

#include <QSet>

#include <limits>

namespace {

// Bounds that keep one request's work and its query small.
constexpr int kMaxValues = 100;       // values of one list filter
constexpr int kMaxValueBytes = 256;   // one machine or log name
constexpr int kMaxTextChars = 200;    // the text search
constexpr int kMaxLimit = 500;        // records on one page
constexpr int kMaxAround = 100;       // context records on each side
// Whole numbers of up to 18 digits fit a qint64 and a bigint.
constexpr int kMaxDigits = 18;

// Digits only: "+5", "-1" and " 7" give nothing, as does an empty value, so a result is never
// negative. Leading zeros pass but count towards the length.
std::optional<qint64> ParseCount(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > kMaxDigits)
        return std::nullopt;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return value.toLongLong();
}

// The cut is made at 80 bytes, not characters; a UTF-8 sequence split there ends in a replacement
// character.
QString Quoted(const QByteArray& value)
{
    // Shown in the message as text, at most a line of it.
    return QString::fromUtf8(value.left(80));
}

// Reads the arguments of one request: each parse step takes the names it
// knows, and whatever is left over at the end is an error.
class ArgReader
{
public:
    explicit ArgReader(const QueryArgs& args) : m_args(args) {}

    QString Error() const { return m_strError; }

    // Both ends of the range are allowed. An absent name and a bad value both give nothing; only
    // the error tells them apart, so a caller may fill in a default and leave the refusal to
    // Finish.
    std::optional<qint64> Number(const char* name, qint64 min, qint64 max)
    {
        const QByteArray* value = Single(name);
        if (!value)
            return std::nullopt;
        std::optional<qint64> number = ParseCount(*value);
        if (!number) {
            // Both texts go into one arg call: a "%1" inside the caller's value is then left as it
            // is.
            Fail(QStringLiteral("%1: not a whole number: %2").arg(QLatin1String(name), Quoted(*value)));
            return std::nullopt;
        }
        if (*number < min || *number > max) {
            Fail(QStringLiteral("%1: %2 is not between %3 and %4")
                     .arg(QLatin1String(name)).arg(*number).arg(min).arg(max));
            return std::nullopt;
        }
        return number;
    }

    std::optional<RecordKey> Key(const char* name)
    {
        const QByteArray* value = Single(name);
        if (!value)
            return std::nullopt;
        std::optional<RecordKey> key = RecordKey::FromText(*value);
        if (!key)
            Fail(QStringLiteral("%1: not a record key (three numbers joined by dots): %2")
                     .arg(QLatin1String(name), Quoted(*value)));
        return key;
    }

    // Gives the values in their order without duplicates. A failure also gives an empty list,
    // which a Selection takes as no filter, so the error has to be looked at before the list is
    // used.
    QStringList List(const char* name)
    {
        QStringList values;
        for (const auto& arg : m_args) {
            if (arg.first != name)
                continue;
            Take(arg.first);
            if (arg.second.isEmpty() || arg.second.size() > kMaxValueBytes) {
                Fail(QStringLiteral("%1: a value must have 1 to %2 bytes")
                         .arg(QLatin1String(name)).arg(kMaxValueBytes));
                return {};
            }
            if (!values.contains(QString::fromUtf8(arg.second)))
                values.append(QString::fromUtf8(arg.second));
        }
        // Counted after duplicates are dropped: 150 arguments that name 100 different hosts pass.
        if (values.size() > kMaxValues) {
            Fail(QStringLiteral("%1: more than %2 values").arg(QLatin1String(name)).arg(kMaxValues));
            return {};
        }
        return values;
    }

    QString Text(const char* name, int maxChars)
    {
        const QByteArray* value = Single(name);
        if (!value)
            return QString();
        const QString text = QString::fromUtf8(*value);
        // Counted in UTF-16 units, so a character such as an emoji counts as two.
        if (text.size() > maxChars)
            Fail(QStringLiteral("%1: longer than %2 characters").arg(QLatin1String(name)).arg(maxChars));
        return text;
    }

    void Fail(const QString& message)
    {
        // The first message wins, in the order of reading and not of the query: "limit=0&from=x"
        // is answered with the error about from.
        if (m_strError.isEmpty())
            m_strError = message;
    }

    // Fails on the first name no step took.
    void RefuseOthers()
    {
        for (const auto& arg : m_args) {
            if (!m_taken.contains(arg.first)) {
                Fail(QStringLiteral("unknown parameter: %1").arg(Quoted(arg.first)));
                return;
            }
        }
    }

private:
    // The one value of NAME, or null when it is absent (or given twice,
    // which is an error).
    const QByteArray* Single(const char* name)
    {
        const QByteArray* found = nullptr;
        for (const auto& arg : m_args) {
            if (arg.first != name)
                continue;
            if (found) {
                // The name is not taken here, so RefuseOthers will call it unknown; this message
                // came first and stands.
                Fail(QStringLiteral("%1: given more than once").arg(QLatin1String(name)));
                return nullptr;
            }
            found = &arg.second;
        }
        if (found)
            Take(name);
        return found;
    }

    void Take(const QByteArray& name) { m_taken.insert(name); }

    // Not a copy: the arguments must outlive the reader, and Single hands out pointers into them.
    const QueryArgs& m_args;
    QSet<QByteArray> m_taken;
    QString m_strError;
};

// Any time from 1970 to the year 9999, in milliseconds.
constexpr qint64 kMaxTimeMs = 253402300799999;

void ReadSelection(ArgReader& reader, Selection& selection)
{
    selection.fromMs = reader.Number("from", 0, kMaxTimeMs);
    selection.toMs = reader.Number("to", 0, kMaxTimeMs);
    // The span is half-open, so from=1000 with to=1000 could match nothing and is refused. A bound
    // that is absent or failed to parse skips this check.
    if (selection.fromMs && selection.toMs && *selection.fromMs >= *selection.toMs)
        reader.Fail(QStringLiteral("from: must be before to"));
    selection.hosts = reader.List("host");
    selection.logs = reader.List("log");
    selection.types = reader.List("type");
    for (const QString& type : selection.types) {
        if (!RecordTypeNames().contains(type)) {
            reader.Fail(QStringLiteral("type: %1 is none of %2")
                            .arg(type.left(80), RecordTypeNames().join(QLatin1String(", "))));
            break;
        }
    }
    selection.text = reader.Text("q", kMaxTextChars);
}

// Must come after the last read, since a name not read by then is refused.
QString Finish(ArgReader& reader)
{
    reader.RefuseOthers();
    return reader.Error();
}

} // namespace

// FromText reads this back as long as no number is negative or longer than 18 digits.
QByteArray RecordKey::ToText() const
{
    return QByteArray::number(stampUs) + '.' + QByteArray::number(fileId) + '.' + QByteArray::number(offset);
}

std::optional<RecordKey> RecordKey::FromText(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split('.');
    // Empty parts are kept by split: "1..2" has three and fails on the middle one, "1.2.3." has
    // four and fails here.
    if (parts.size() != 3)
        return std::nullopt;
    std::optional<qint64> stamp = ParseCount(parts[0]);
    std::optional<qint64> file = ParseCount(parts[1]);
    std::optional<qint64> offset = ParseCount(parts[2]);
    if (!stamp || !file || !offset)
        return std::nullopt;
    return RecordKey{*stamp, *file, *offset};
}

const QStringList& RecordTypeNames()
{
    static const QStringList names{QStringLiteral("plain"), QStringLiteral("debug"), QStringLiteral("error"),
                                   QStringLiteral("operation"), QStringLiteral("key"), QStringLiteral("common")};
    return names;
}

QString ParseSelection(const QueryArgs& args, Selection& selection)
{
    ArgReader reader(args);
    ReadSelection(reader, selection);
    return Finish(reader);
}

QString ParseRecordsRequest(const QueryArgs& args, RecordsRequest& request)
{
    ArgReader reader(args);
    ReadSelection(reader, request.selection);
    request.before = reader.Key("before");
    // Without a limit the struct's own default stays. The value is 1 to 500 or that default, so
    // the cast loses nothing.
    request.limit = int(reader.Number("limit", 1, kMaxLimit).value_or(request.limit));
    return Finish(reader);
}

QString ParseContextRequest(const QueryArgs& args, ContextRequest& request)
{
    ArgReader reader(args);
    std::optional<qint64> file = reader.Number("file", 0, std::numeric_limits<qint64>::max());
    std::optional<qint64> offset = reader.Number("offset", 0, std::numeric_limits<qint64>::max());
    request.around = int(reader.Number("around", 1, kMaxAround).value_or(request.around));
    // A bad file or offset is empty here too, but its own message is already set.
    if (reader.Error().isEmpty() && (!file || !offset))
        reader.Fail(QStringLiteral("file and offset: both are needed"));
    request.fileId = file.value_or(0);
    request.offset = offset.value_or(0);
    return Finish(reader);
}

QString ParseNoArguments(const QueryArgs& args)
{
    ArgReader reader(args);
    return Finish(reader);
}

/*
 * Prints one row per log name from the edges of the log files. ListLogs collects the paths of the
 * date directories and the root, opens each file and has AddFile fold it into a summary kept by
 * log name in a sorted map; the rows wait until the last file is in, because the name column is as
 * wide as the longest name. AddFile takes the smallest and largest stamp from about the first and
 * last 64 KiB, so a stamp out of order in the middle of a large file does not count. ListLogs owns
 * the descriptors and closes them.
 */
#include "listcommand.h"

#include "disk/gzipreader.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first and the last record of a file are found in this much of
// its head and tail.
const qint64 kEdgeBytes = 64 << 10;

struct LogSummary {
    QStringList channels;
    QByteArray first;
    QByteArray last;
    qint64 bytes = 0;
};

// The stamps of the records that start in bytes, banners left out.
QList<QByteArray> StampsIn(const QByteArray& bytes)
{
    QList<QByteArray> stamps;
    RecordStream stream;
    stream.Append(bytes.constData(), bytes.size());
    QList<Record> records;
    stream.Take(records, true);
    for (const Record& r : records) {
        if (!r.banner && !r.continued)
            stamps << r.stamp;
    }
    return stamps;
}

// A single pread, which leaves the descriptor's offset alone. An error or an offset at the end of
// the file gives an empty array.
QByteArray ReadAt(int fd, qint64 offset, qint64 size)
{
    QByteArray bytes(int(size), '\0');
    const ssize_t n = ::pread(fd, bytes.data(), size_t(size), offset);
    bytes.resize(n > 0 ? int(n) : 0);
    return bytes;
}

// The head and the tail (from a line start) of the unpacked bytes of a
// compressed file, which has to be read through to reach its end.
void CompressedEdges(int fd, QByteArray& head, QByteArray& tail)
{
    GzipReader reader(fd);
    QByteArray window;
    char block[kEdgeBytes];
    bool bCut = false;
    for (qint64 n; (n = reader.Read(block, sizeof block)) > 0;) {
        if (head.size() < kEdgeBytes)
            head += QByteArray(block, int(qMin<qint64>(n, kEdgeBytes - head.size())));
        window += QByteArray(block, int(n));
        // Trimmed only past 128 KiB, to spare a copy per block: with full blocks the window grows
        // 64, 128, 192 KiB and falls back to 64.
        if (window.size() > 2 * kEdgeBytes) {
            window = window.right(int(kEdgeBytes));
            bCut = true;
        }
    }
    tail = bCut ? window.mid(window.indexOf('\n') + 1) : window;
}

void AddFile(LogSummary& log, const RecordSource& source, const QString& strPath, int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return;
    if (!log.channels.contains(source.channel))
        log.channels << source.channel;
    // On the disk's count: a compressed archive by its compressed size.
    log.bytes += st.st_size;
    QByteArray headBytes;
    QByteArray tail;
    if (IsCompressedLogName(strPath)) {
        CompressedEdges(fd, headBytes, tail);
    } else {
        headBytes = ReadAt(fd, 0, qMin<qint64>(kEdgeBytes, st.st_size));
        // The tail from a line start: a continued line would not count.
        const qint64 from = qMax<qint64>(0, st.st_size - kEdgeBytes);
        tail = ReadAt(fd, from, st.st_size - from);
        // Without a "\n" indexOf gives -1, and mid(0) keeps the whole tail.
        if (from > 0)
            tail = tail.mid(tail.indexOf('\n') + 1);
    }
    const QList<QByteArray> head = StampsIn(headBytes);
    const QList<QByteArray> ends = StampsIn(tail);
    for (const QByteArray& stamp : head + ends) {
        // Stamps compare as bytes. A small file's head and tail overlap, but a stamp seen twice
        // moves neither end. An empty last sorts before a stamp, so only first needs the test.
        if (log.first.isEmpty() || stamp < log.first)
            log.first = stamp;
        if (stamp > log.last)
            log.last = stamp;
    }
}

} // namespace

void ListLogs(const LogTree& tree, SkipReport& report, std::FILE* out)
{
    QStringList paths;
    for (const QString& date : tree.Dates())
        paths << tree.DayFiles(date);
    for (const LogTree::RootFile& file : tree.RootFiles())
        paths << file.path;
    QMap<QString, LogSummary> logs;
    for (const QString& path : paths) {
        QString why;
        const int fd = OpenTreeFile(tree.Root(), path, why);
        if (fd < 0) {
            report.Skip(path, why);
            continue;
        }
        const RecordSource source = tree.SourceOf(path);
        // The [] creates the summary, so a log without a single record still gets a row, with
        // dashes for its times.
        AddFile(logs[source.logName], source, path, fd);
        ::close(fd);
    }
    static const QStringList kChannelOrder{QStringLiteral("main"), QStringLiteral("debug"),
                                           QStringLiteral("error"), QStringLiteral("operator")};
    // Widths count UTF-8 bytes, as printf does; 4 is the length of the heading NAME.
    int nameWidth = 4;
    for (auto it = logs.begin(); it != logs.end(); ++it)
        nameWidth = qMax(nameWidth, it.key().toUtf8().size());
    std::fprintf(out, "%-*s  %-24s %-23s  %-23s  %s\n", nameWidth, "NAME", "CHANNELS", "FIRST", "LAST", "BYTES");
    for (auto it = logs.begin(); it != logs.end(); ++it) {
        QStringList channels = it->channels;
        std::sort(channels.begin(), channels.end(), [](const QString& a, const QString& b) {
            return kChannelOrder.indexOf(a) < kChannelOrder.indexOf(b);
        });
        // As long as a stamp, "2024-03-04 23:59:58:125".
        const QByteArray none(23, '-');
        std::fprintf(out, "%-*s  %-24s %-23s  %-23s  %lld\n", nameWidth, it.key().toUtf8().constData(),
                     channels.join(QLatin1Char(',')).toUtf8().constData(),
                     (it->first.isEmpty() ? none : it->first).constData(),
                     (it->last.isEmpty() ? none : it->last).constData(), static_cast<long long>(it->bytes));
    }
    std::fflush(out);
}

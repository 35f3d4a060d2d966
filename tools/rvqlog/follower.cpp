#include "follower.h"

#include "disk/gzipreader.h"

#include "showcommand.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kPollMs = 100;
// After a look that found new bytes, the next look comes this soon: the
// writer may be in the middle of a burst.
const int kSettleMs = 20;
// Under a steady stream of writes a batch is printed after this many looks
// all the same.
const int kMaxLooksPerBatch = 10;
const int kWindowDays = 2;
// What one look reads of one file at most, so that a file that grows
// fast (or without a line end) is printed as it comes, in bounded memory;
// the next look comes at once.
const qint64 kMaxBytesPerLook = 4 << 20;

} // namespace

struct Follower::Watched {
    QString path;
    QString date;
    dev_t dev = 0;
    ino_t ino = 0;
    std::unique_ptr<FileRecords> records;
    int nDeletedLook = 0; // the look that found the file unlinked
};

Follower::Follower(const LogTree& tree, const RecordFilter& filter, RecordPrinter& printer,
                   SkipReport& report)
    : m_tree(tree)
    , m_filter(filter)
    , m_printer(printer)
    , m_report(report)
{
}

Follower::~Follower() = default;

void Follower::Run(int stopFd, bool bPolling)
{
    // The history, merged as it is read; bytes at the ends wait for the
    // next look, which tells whether they are at rest.
    FindNewFiles();
    std::vector<FileRecords*> files;
    for (const auto& w : m_watched)
        files.push_back(w->records.get());
    MergeRecords(files, m_filter, m_printer, false);
    m_printer.EndOfHistory();
    QList<Record> batch;

    QEventLoop loop;
    QSocketNotifier stop(stopFd, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QFileSystemWatcher watcher;
    QTimer poll;
    QTimer settle;
    settle.setSingleShot(true);
    int looksInBatch = 0;
    // Watches what the follower reads now; true when a path is watched
    // that was not before.
    auto watchNow = [&] {
        const QStringList wanted = PathsToWatch();
        const QStringList current = watcher.files() + watcher.directories();
        for (const QString& path : current) {
            if (!wanted.contains(path))
                watcher.removePath(path);
        }
        bool bAll = !wanted.isEmpty() && wanted.first() == m_tree.Root();
        bool bAdded = false;
        for (const QString& path : wanted) {
            if (current.contains(path))
                continue;
            if (watcher.addPath(path))
                bAdded = true;
            else
                bAll = false;
        }
        if (!bAll && !bPolling)
            poll.start(kPollMs); // until inotify can watch everything again
        return bAdded;
    };
    auto step = [&] {
        if (Step(batch, looksInBatch))
            settle.start(m_bMorePending ? 0 : kSettleMs);
        if (bPolling)
            return;
        poll.stop();
        // A directory or file watched only now may have changed between
        // the look and its watch (a new day's directory, say, and then its
        // first file): one more look finds what that change brought.
        if (watchNow() && !settle.isActive())
            settle.start(0);
    };
    QObject::connect(&poll, &QTimer::timeout, step);
    QObject::connect(&settle, &QTimer::timeout, step);
    auto changed = [&] {
        if (!settle.isActive())
            settle.start(0);
    };
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, changed);
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, changed);
    if (bPolling)
        poll.start(kPollMs);
    else
        watchNow();
    // Anything written between the first look and the watches set up.
    settle.start(0);
    loop.exec();

    Look(batch, true);
    PrintRecords(batch, m_filter, m_printer);
}

bool Follower::Step(QList<Record>& batch, int& looksInBatch)
{
    const bool bNewBytes = Look(batch, false);
    ++looksInBatch;
    if (!bNewBytes || looksInBatch >= kMaxLooksPerBatch) {
        PrintRecords(batch, m_filter, m_printer);
        batch.clear();
        looksInBatch = 0;
    }
    return bNewBytes;
}

QStringList Follower::PathsToWatch() const
{
    QStringList paths;
    if (!QFileInfo(m_tree.Root()).isDir())
        return paths; // nothing to watch until the log root exists
    paths << m_tree.Root();
    for (const QString& date : m_window)
        paths << m_tree.DatePath(date);
    for (const auto& w : m_watched) {
        if (!paths.contains(w->path))
            paths << w->path;
    }
    return paths;
}

void Follower::FindNewFiles()
{
    const QStringList dates = m_tree.Dates();
    m_window = dates.mid(qMax(0, dates.size() - kWindowDays));
    for (const QString& date : m_window) {
        for (const QString& path : m_tree.DayFiles(date)) {
            // Compressed, a file is history: its records came from it
            // before, or from the history shown first.
            if (IsCompressedLogName(path))
                continue;
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            bool known = false;
            for (auto& w : m_watched) {
                if (w->dev == st.st_dev && w->ino == st.st_ino) {
                    if (w->path != path) { // renamed, an archive step
                        w->path = path;
                        w->records->SetSource(m_tree.SourceOf(path));
                    }
                    known = true;
                }
            }
            if (known)
                continue;
            auto records = OpenRecords(m_tree, path, m_report);
            // The inode of what was opened, in case the path changed since.
            if (!records || ::fstat(records->Fd(), &st) != 0)
                continue;
            auto w = std::make_unique<Watched>();
            w->path = path;
            w->date = date;
            w->dev = st.st_dev;
            w->ino = st.st_ino;
            w->records = std::move(records);
            m_watched.push_back(std::move(w));
            m_nLastNewFileLook = m_nLook;
        }
    }
}

bool Follower::Drain(Watched& w, QList<Record>& batch)
{
    bool bMore = false;
    if (w.records->Drain(kMaxBytesPerLook, batch, bMore)) {
        m_bMorePending = m_bMorePending || bMore;
        return true;
    }
    // Shorter than what was read: emptied in place, as "tail -F" says.
    struct stat st;
    if (::fstat(w.records->Fd(), &st) != 0 || st.st_size >= w.records->Offset())
        return false;
    std::fprintf(stderr, "rvqlog: %s: file truncated\n", qUtf8Printable(w.path));
    w.records->TakeHeld(batch);
    w.records->Rewind();
    const bool bNewBytes = w.records->Drain(kMaxBytesPerLook, batch, bMore);
    m_bMorePending = m_bMorePending || bMore;
    return bNewBytes;
}

bool Follower::Look(QList<Record>& batch, bool bFinal)
{
    ++m_nLook;
    m_bMorePending = false;
    // New files first: a file that replaces a deleted one is known before
    // the deleted one is read for the last time.
    FindNewFiles();
    bool bAnyNewBytes = false;
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        Watched& w = **it;
        const bool bNewBytes = Drain(w, batch);
        bAnyNewBytes = bAnyNewBytes || bNewBytes;
        struct stat st;
        if (w.nDeletedLook == 0 && ::fstat(w.records->Fd(), &st) == 0 && st.st_nlink == 0)
            w.nDeletedLook = m_nLook;
        // A deleted file is given up once a new file has come after it was
        // found deleted: the library writes there now.
        const bool bGiveUp = bFinal || !m_window.contains(w.date)
            || (w.nDeletedLook != 0 && m_nLastNewFileLook >= w.nDeletedLook);
        if (bGiveUp || !bNewBytes)
            w.records->TakeHeld(batch);
        if (bGiveUp && !bFinal)
            it = m_watched.erase(it);
        else
            ++it;
    }
    return bAnyNewBytes;
}

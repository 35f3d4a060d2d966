#include "follower.h"

#include "showcommand.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const auto kInterval = std::chrono::milliseconds(100);
// Under a steady stream of writes a batch is printed after this many looks
// all the same.
const int kMaxLooksPerBatch = 10;
const int kWindowDays = 2;

} // namespace

struct Follower::Watched {
    QString path;
    QString date;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    RecordStream stream;
    int nDeletedLook = 0; // the look that found the file unlinked
    ~Watched()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Follower::Follower(const LogTree& tree, const RecordFilter& filter)
    : m_tree(tree)
    , m_filter(filter)
{
}

Follower::~Follower() = default;

void Follower::Run(const volatile std::sig_atomic_t* stop)
{
    QList<Record> batch;
    int looksInBatch = 0;
    while (!*stop) {
        const bool bNewBytes = Look(batch, false);
        ++looksInBatch;
        if (!bNewBytes || looksInBatch >= kMaxLooksPerBatch) {
            PrintRecords(batch, m_filter);
            batch.clear();
            looksInBatch = 0;
        }
        std::this_thread::sleep_for(kInterval);
    }
    Look(batch, true);
    PrintRecords(batch, m_filter);
}

void Follower::FindNewFiles()
{
    const QStringList dates = m_tree.Dates();
    m_window = dates.mid(qMax(0, dates.size() - kWindowDays));
    for (const QString& date : m_window) {
        for (const QString& path : m_tree.DayFiles(date)) {
            struct stat st;
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                continue;
            bool known = false;
            for (auto& w : m_watched) {
                if (w->dev == st.st_dev && w->ino == st.st_ino) {
                    w->path = path; // renamed, an archive step
                    known = true;
                }
            }
            if (known)
                continue;
            auto w = std::make_unique<Watched>();
            w->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            // The inode of what was opened, in case the path changed since.
            if (w->fd < 0 || ::fstat(w->fd, &st) != 0)
                continue;
            w->path = path;
            w->date = date;
            w->dev = st.st_dev;
            w->ino = st.st_ino;
            m_watched.push_back(std::move(w));
            m_nLastNewFileLook = m_nLook;
        }
    }
}

bool Follower::Drain(Watched& w)
{
    static char buffer[1 << 20];
    bool bNewBytes = false;
    for (;;) {
        const ssize_t n = ::read(w.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        w.stream.Append(buffer, n);
        bNewBytes = true;
    }
    return bNewBytes;
}

bool Follower::Look(QList<Record>& batch, bool bFinal)
{
    ++m_nLook;
    // New files first: a file that replaces a deleted one is known before
    // the deleted one is read for the last time.
    FindNewFiles();
    bool bAnyNewBytes = false;
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        Watched& w = **it;
        const bool bNewBytes = Drain(w);
        bAnyNewBytes = bAnyNewBytes || bNewBytes;
        struct stat st;
        if (w.nDeletedLook == 0 && ::fstat(w.fd, &st) == 0 && st.st_nlink == 0)
            w.nDeletedLook = m_nLook;
        // A deleted file is given up once a new file has come after it was
        // found deleted: the library writes there now.
        const bool bGiveUp = bFinal || !m_window.contains(w.date)
            || (w.nDeletedLook != 0 && m_nLastNewFileLook >= w.nDeletedLook);
        w.stream.Take(batch, bGiveUp || !bNewBytes);
        if (bGiveUp && !bFinal)
            it = m_watched.erase(it);
        else
            ++it;
    }
    return bAnyNewBytes;
}

#include "shipper.h"

#include "disk/gzipreader.h"
#include "logname.h"
#include "unpackedfile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A file is known by its first line, or its first bytes up to this.
const int kHeadLimit = 4096;
const int kChunk = 8 * 1024 * 1024;
// A full look at every date directory (to see files vanish) every so many
// looks; the others look at the log root and the newest two days.
const int kFullScanEvery = 10;
// A batch waits at most this long for more records.
const qint64 kBatchWaitMs = 250;
const qint64 kRestMs = 50;
// How long a file whose name can be read two ways waits for the tree to
// tell which.
const qint64 kNameWaitMs = 1000;

QStringList Entries(int dirFd)
{
    QStringList names;
    const int fd = dup(dirFd);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return names;
    }
    rewinddir(dir);
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.')
            names << QString::fromUtf8(e->d_name);
    }
    closedir(dir);
    names.sort();
    return names;
}

bool IsDateName(const QString& s)
{
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return date.match(s).hasMatch();
}

// The file's name as the library wrote it: a compressed archive is read
// as the plain file it was.
QString PlainName(const QString& strFileName)
{
    return IsCompressedLogName(strFileName) ? strFileName.chopped(3) : strFileName;
}

bool IsLogName(const QString& strFileName)
{
    return strFileName.endsWith(QLatin1String(".log")) || IsCompressedLogName(strFileName);
}

void Say(const QString& s)
{
    std::fprintf(stderr, "rvqlog ship: %s\n", s.toLocal8Bit().constData());
}

} // namespace

struct Shipper::Tracked {
    StoredFile f;           // shipped: what the store holds
    int fd = -1;
    bool bIdentified = false;
    bool bPresent = true;   // found at the last full look at the tree
    qint64 readPos = 0;     // shipped plus what the batch takes
    qint64 size = 0;        // at the last look
    qint64 lastSize = -1;   // at the look before
    qint64 changedMs = 0;   // when the size last changed
    int ref = 0;            // the file's number in the batch, 0 when not in it
    bool bSaidShrunk = false;
    std::unique_ptr<UnpackedFile> unpacked; // a compressed archive's, else none
};

namespace {

// A compressed archive holds its plain file's bytes under another inode:
// it is known by its first line and its log alone, and the place stored
// for the plain file is a place in its unpacked bytes.
bool IsSameFile(const StoredFile& s, const StoredFile& mine, bool bCompressed)
{
    if (s.head != mine.head)
        return false;
    if (s.device == mine.device && s.inode == mine.inode)
        return true;
    return bCompressed && s.name == mine.name && s.channel == mine.channel;
}

// The store's record of the file, with the file's own name and inode.
void TakeStored(StoredFile& mine, const StoredFile& s)
{
    const StoredFile own = mine;
    mine = s;
    mine.device = own.device;
    mine.inode = own.inode;
    mine.path = own.path;
}

} // namespace

qint64 Shipper::ReadAt(Tracked& t, qint64 nPos, char* data, qint64 nSize)
{
    if (t.unpacked)
        return t.unpacked->ReadAt(nPos, data, nSize);
    return pread(t.fd, data, size_t(nSize), nPos);
}

Shipper::Tracked* Shipper::PlainOf(const Tracked& t) const
{
    for (const auto& p : m_tracked) {
        if (!p->unpacked && p->bIdentified && p->fd >= 0 && p->f.head == t.f.head && p->f.name == t.f.name
            && p->f.channel == t.f.channel)
            return p.get();
    }
    return nullptr;
}

Shipper::Shipper(const ShipOptions& options)
    : m_options(options)
{
    if (!m_options.root.endsWith(QLatin1Char('/')))
        m_options.root += QLatin1Char('/');
}

Shipper::~Shipper()
{
    for (auto& t : m_tracked) {
        if (t->fd >= 0)
            close(t->fd);
    }
}

bool Shipper::Connect()
{
    QList<StoredFile> stored;
    if (!m_store.Open(m_options.connInfo, m_options.host, stored)) {
        if (!m_bSaidUnreachable)
            Say(m_store.Error());
        m_bSaidUnreachable = true; // once until connected again
        m_bConnected = false;
        return false;
    }
    m_bSaidUnreachable = false;
    m_bConnected = true;
    m_nBatchStartMs = 0;
    m_rows.Clear();
    m_batchFiles.clear();
    m_lostSteps.clear();
    // The store's places are the truth; a file it does not know starts
    // from its beginning.
    // Plain files first: a compressed archive whose plain file is still
    // held is that file's copy and waits for it to be done.
    for (const bool bCompressed : {false, true}) {
        for (auto& t : m_tracked) {
            if ((t->unpacked != nullptr) != bCompressed)
                continue;
            t->ref = 0;
            if (bCompressed && PlainOf(*t))
                t->bIdentified = false;
            if (!t->bIdentified)
                continue;
            t->f.id = 0;
            t->f.shipped = 0;
            t->f.seen = 0;
            for (int i = 0; i < stored.size(); ++i) {
                if (IsSameFile(stored[i], t->f, t->unpacked != nullptr)) {
                    TakeStored(t->f, stored.takeAt(i));
                    break;
                }
            }
            t->readPos = t->f.shipped;
        }
    }
    m_stored = stored;
    return true;
}

bool Shipper::Scan(bool bFull)
{
    const int rootFd = open(QFile::encodeName(m_options.root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return false;
    if (bFull) {
        for (auto& t : m_tracked)
            t->bPresent = false;
    }
    QStringList files;
    QStringList dates;
    for (const QString& e : Entries(rootFd)) {
        if (IsDateName(e))
            dates << e;
        else if (IsLogName(e))
            files << e;
    }
    QList<QPair<QString, bool>> names;
    for (const QString& f : files)
        names << qMakePair(f, true);
    bool bComplete = true;
    QList<QPair<int, QString>> dayDirs;
    for (int i = bFull ? 0 : qMax(0, dates.size() - 2); i < dates.size(); ++i) {
        const int dirFd = openat(rootFd, QFile::encodeName(dates[i]).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0) {
            bComplete = bComplete && errno == ENOENT; // removed since the listing
            continue;
        }
        dayDirs << qMakePair(dirFd, dates[i]);
        for (const QString& f : Entries(dirFd)) {
            if (IsLogName(f))
                names << qMakePair(dates[i] + QLatin1Char('/') + f, false);
        }
    }
    QList<QPair<QString, bool>> fileNames;
    for (const auto& n : names)
        fileNames << qMakePair(PlainName(n.first.mid(n.first.lastIndexOf(QLatin1Char('/')) + 1)), n.second);
    m_sureNames.unite(SureNames(fileNames));
    for (const QString& f : files)
        bComplete = Track(rootFd, f, f, true) && bComplete;
    for (const auto& d : dayDirs) {
        const QString prefix = d.second + QLatin1Char('/');
        for (const auto& n : names) {
            if (n.first.startsWith(prefix))
                bComplete = Track(d.first, n.first, n.first.mid(prefix.size()), false) && bComplete;
        }
        close(d.first);
    }
    close(rootFd);
    if (bFull && !bComplete) {
        // What could not be looked at may still be there: nothing is taken
        // for gone on this look.
        for (auto& t : m_tracked)
            t->bPresent = true;
    }
    return bComplete;
}

bool Shipper::Track(int dirFd, const QString& strRelPath, const QString& strFileName, bool bInRoot)
{
    const QByteArray name = QFile::encodeName(strFileName);
    struct stat st;
    if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT; // gone since the listing
    if (!S_ISREG(st.st_mode))
        return true;
    // A file held open is the same file as long as its inode is in the
    // tree: the open file keeps the inode from being used again.
    if (Tracked* held = m_byInode.value(qMakePair(quint64(st.st_dev), quint64(st.st_ino)))) {
        held->bPresent = true;
        held->f.path = strRelPath; // renamed at an archive step, or the same
        return true;
    }
    LogFileName reading;
    const QString strPlainName = PlainName(strFileName);
    if (!ResolveName(strPlainName, bInRoot, m_sureNames, reading))
        return true;
    if (!m_sureNames.contains(reading.name) && ReadingsOf(strPlainName, bInRoot).size() > 1) {
        // The library writes a record's main line before its error or
        // operator line, whose file may be what makes the name sure.
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        const qint64 firstMs = m_firstSeen.value(strRelPath, nowMs);
        m_firstSeen.insert(strRelPath, firstMs);
        if (nowMs - firstMs < kNameWaitMs)
            return true;
        m_firstSeen.remove(strRelPath);
    }
    const int fd = openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT && !m_unopenable.contains(strRelPath)) {
            Say(QStringLiteral("cannot open %1: %2").arg(strRelPath, QString::fromLocal8Bit(strerror(error))));
            m_unopenable.insert(strRelPath); // said once
        }
        return error == ENOENT;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return true;
    }
    auto t = std::make_unique<Tracked>();
    t->fd = fd;
    if (IsCompressedLogName(strFileName))
        t->unpacked = std::make_unique<UnpackedFile>(fd);
    t->f.device = quint64(st.st_dev);
    t->f.inode = quint64(st.st_ino);
    t->f.name = reading.name;
    t->f.channel = reading.channel;
    t->f.path = strRelPath;
    Identify(*t);
    m_byInode.insert(qMakePair(t->f.device, t->f.inode), t.get());
    m_tracked.push_back(std::move(t));
    return true;
}

bool Shipper::Identify(Tracked& t)
{
    char head[kHeadLimit];
    const qint64 n = ReadAt(t, 0, head, sizeof head);
    if (n <= 0)
        return false;
    const char* nl = static_cast<const char*>(memchr(head, '\n', size_t(n)));
    if (!nl && n < kHeadLimit)
        return false; // the first line is still being written
    const int len = nl ? int(nl - head) + 1 : kHeadLimit;
    if (t.unpacked)
        t.unpacked->Release(); // many may wait to be read: none holds a stream meanwhile
    t.f.head = QCryptographicHash::hash(QByteArray::fromRawData(head, len), QCryptographicHash::Sha256);
    if (t.unpacked && PlainOf(t))
        return false; // a compressor's copy of a file still read: it takes over once that is done
    t.bIdentified = true;
    for (int i = 0; i < m_stored.size(); ++i) {
        if (IsSameFile(m_stored[i], t.f, t.unpacked != nullptr)) {
            TakeStored(t.f, m_stored.takeAt(i));
            break;
        }
    }
    t.readPos = t.f.shipped;
    return true;
}

bool Shipper::TakeFrom(Tracked& t, bool& bGrew)
{
    struct stat st;
    if (fstat(t.fd, &st) != 0)
        return false;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    t.lastSize = t.size;
    t.size = st.st_size;
    if (t.unpacked) {
        // Its size is what has been unpacked so far; it never grows.
        char probe;
        if (ReadAt(t, t.readPos, &probe, 1) < 0)
            return false;
        t.size = t.unpacked->Known();
    }
    if (t.size != t.lastSize)
        t.changedMs = nowMs;
    bGrew = bGrew || t.size != t.lastSize;
    // A record's bytes may show page by page while its write goes on: the
    // file is at rest only when its size has held for a while.
    const bool bAtRest = t.unpacked ? t.unpacked->AtEnd() : nowMs - t.changedMs >= kRestMs;
    const bool bFinal = t.unpacked ? t.unpacked->AtEnd() : !t.bPresent && bAtRest;
    if (t.size < t.readPos && !t.bSaidShrunk) {
        // Emptied or cut in place (logrotate's copytruncate): the bytes
        // now below the place reached are not the ones stored.
        Say(QStringLiteral("%1 shrank below the %2 bytes stored; nothing more of it is shipped")
                .arg(t.f.path).arg(t.readPos));
        t.bSaidShrunk = true;
    }
    const qint64 mtimeMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    const int ref = t.ref ? t.ref : m_batchFiles.size() + 1;
    int taken = 0;
    for (qint64 chunk = kChunk; t.size > t.readPos; chunk *= 2) {
        const qint64 want = t.unpacked ? chunk : qMin(t.size - t.readPos, chunk);
        QByteArray buffer(int(want), Qt::Uninitialized);
        const qint64 n = ReadAt(t, t.readPos, buffer.data(), want);
        if (n <= 0)
            break;
        if (t.unpacked)
            t.size = t.unpacked->Known();
        const bool bToEnd = t.readPos + n == t.size && (!t.unpacked || t.unpacked->AtEnd());
        taken = m_rows.Take(ref, t.readPos, buffer.constData(), int(n), bAtRest && bToEnd, bFinal && bToEnd,
                            mtimeMs);
        if (taken > 0 || bToEnd)
            break;
    }
    t.readPos += taken;
    if (t.unpacked && t.unpacked->AtEnd() && t.readPos == t.size)
        t.unpacked->Release(); // read through: its memory is given back
    if (!t.ref && (taken > 0 || t.size != t.f.seen || t.f.id == 0)) {
        t.ref = ref;
        m_batchFiles << &t;
    }
    return taken > 0;
}

bool Shipper::Look()
{
    bool bTook = false;
    bool bGrew = false;
    for (auto& t : m_tracked) {
        if (t->fd < 0 || (!t->bIdentified && !Identify(*t)))
            continue;
        bTook = TakeFrom(*t, bGrew) || bTook;
        if (m_rows.Data().size() >= m_options.batchBytes || m_rows.Count() >= m_options.batchRecords)
            break;
    }
    if (bTook && m_nBatchStartMs == 0)
        m_nBatchStartMs = QDateTime::currentMSecsSinceEpoch();
    return bTook || bGrew;
}

bool Shipper::ShipBatch()
{
    if (m_batchFiles.isEmpty() && m_lostSteps.isEmpty())
        return true;
    QList<FileStep> steps;
    for (Tracked* t : m_batchFiles) {
        FileStep s;
        s.file = t->f;
        s.shippedBefore = t->f.shipped;
        s.file.shipped = t->readPos;
        s.file.seen = qMax(t->size, t->readPos);
        steps << s;
    }
    steps << m_lostSteps;
    QList<qint64> ids;
    if (!m_store.Ship(steps, m_rows.Data(), ids)) {
        Say(m_store.Error());
        m_store.Close();
        m_bConnected = false;
        return false;
    }
    for (int i = 0; i < m_batchFiles.size(); ++i) {
        Tracked* t = m_batchFiles[i];
        t->f.id = ids[i];
        t->f.shipped = steps[i].file.shipped;
        t->f.seen = steps[i].file.seen;
        t->ref = 0;
    }
    m_batchFiles.clear();
    m_lostSteps.clear();
    m_rows.Clear();
    m_nBatchStartMs = 0;
    DropGone();
    return true;
}

void Shipper::DropGone()
{
    // A file gone from the tree and read to its end is done with; one that
    // went before its first line was whole never had a record.
    for (auto it = m_tracked.begin(); it != m_tracked.end();) {
        Tracked& t = **it;
        const bool bDone = t.bIdentified && t.readPos == t.f.shipped && t.f.shipped >= t.size
            && t.size == t.lastSize && (!t.unpacked || t.unpacked->AtEnd());
        if (!t.bPresent && !t.ref && (bDone || !t.bIdentified)) {
            if (!t.bIdentified && t.size > 0)
                Say(QStringLiteral("%1 went before its first record was whole: %2 bytes not shipped")
                        .arg(t.f.path).arg(t.size));
            if (t.bIdentified && !t.unpacked)
                HandOver(t);
            close(t.fd);
            m_byInode.remove(qMakePair(t.f.device, t.f.inode));
            it = m_tracked.erase(it);
        } else {
            ++it;
        }
    }
}

void Shipper::HandOver(const Tracked& plain)
{
    // The file's compressed copy goes on from where it ended.
    for (auto& t : m_tracked) {
        if (t->unpacked && !t->bIdentified && !t->f.head.isEmpty() && PlainOf(*t) == &plain) {
            TakeStored(t->f, plain.f);
            t->readPos = t->f.shipped;
            t->bIdentified = true;
            return;
        }
    }
}

void Shipper::NoteLost()
{
    // Files of the store that a full look did not find: what was seen of
    // them but not stored is lost, once.
    for (const StoredFile& s : m_stored) {
        if (s.seen <= s.shipped)
            continue;
        FileStep step;
        step.file = s;
        step.shippedBefore = s.shipped;
        step.lost = s.seen - s.shipped;
        step.file.shipped = s.seen;
        m_lostSteps << step;
    }
    m_stored.clear();
}

bool Shipper::AllAtRest() const
{
    if (!m_firstSeen.isEmpty())
        return false; // files whose names wait for the tree
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    for (const auto& t : m_tracked) {
        if (t->fd >= 0 && (t->lastSize < 0 || nowMs - t->changedMs < kRestMs))
            return false;
    }
    return true;
}

int Shipper::Run(const volatile std::sig_atomic_t* stop)
{
    int backoffMs = 200;
    int nLook = 0;
    while (!*stop) {
        // Every file is held open, also while the store cannot be reached,
        // so that one removed meanwhile can still be read to its end.
        const bool bFull = !m_bConnected || nLook++ % kFullScanEvery == 0;
        const bool bComplete = Scan(bFull);
        if (!m_bConnected) {
            if (!Connect()) {
                if (m_options.once)
                    return 1;
                QThread::msleep(ulong(backoffMs));
                backoffMs = qMin(backoffMs * 2, 1000);
                continue;
            }
            backoffMs = 200;
            Say(QStringLiteral("shipping %1 as %2").arg(m_options.root, m_options.host));
            nLook = 0; // a full look first, to tell what is gone
            continue;
        }
        if (bFull && bComplete) {
            NoteLost();
            if (m_batchFiles.isEmpty())
                DropGone();
        }
        const bool bActive = Look();
        const bool bDue = m_rows.Count() >= m_options.batchRecords || m_rows.Data().size() >= m_options.batchBytes
            || !m_lostSteps.isEmpty()
            || (!m_batchFiles.isEmpty()
                && (!bActive || QDateTime::currentMSecsSinceEpoch() - m_nBatchStartMs >= kBatchWaitMs));
        if (bDue && !ShipBatch()) {
            if (m_options.once)
                return 1;
            continue;
        }
        if (m_options.once && !bActive && m_batchFiles.isEmpty() && AllAtRest())
            return 0;
        if (!bActive)
            QThread::msleep(ulong(m_options.lookMs));
    }
    if (m_bConnected && !ShipBatch())
        return 1;
    return 0;
}

#include "disk/compression.h"

#include "disk/gzipreader.h"
#include "format/logpaths.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int kChunk = 256 * 1024;
constexpr int kGzipWindow = 31; // 15 + 16: a gzip wrapper
// zlib's default: within a few per cent of the best ratio on log text, at
// a third of level 9's time.
constexpr int kLevel = 6;

int OpenAt(int dirFd, const QByteArray& name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::openat(dirFd, name.constData(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Compresses everything readable from in into out. False on any error.
bool Deflate(int in, int out)
{
    z_stream stream = {};
    if (deflateInit2(&stream, kLevel, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    QByteArray plain(kChunk, Qt::Uninitialized);
    QByteArray packed(kChunk, Qt::Uninitialized);
    bool ok = true;
    int flush = Z_NO_FLUSH;
    while (ok && flush != Z_FINISH) {
        const ssize_t n = ::read(in, plain.data(), size_t(plain.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(plain.data());
        stream.avail_in = uInt(n);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(packed.data());
            stream.avail_out = uInt(packed.size());
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            ok = WriteAll(out, packed.constData(), size_t(packed.size()) - stream.avail_out);
        } while (ok && stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return ok;
}

bool SameFileState(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino;
}

// True when the compressed file at gzName holds exactly the bytes of the
// open file plainFd.
bool HoldsSameBytes(int dirFd, const QByteArray& gzName, int plainFd)
{
    const int gzFd = OpenAt(dirFd, gzName, O_RDONLY);
    if (gzFd < 0)
        return false;
    QByteArray unpacked;
    const bool read = ReadGzipFd(gzFd, &unpacked);
    ::close(gzFd);
    QByteArray plain;
    char buffer[64 * 1024];
    ::lseek(plainFd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(plainFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        plain.append(buffer, int(n));
    }
    return read && unpacked == plain;
}

void Step(CompressStepHook hook, CompressStep step)
{
    if (hook)
        hook(step);
}

// The last steps, once name.gz is complete under its final name: the new
// name made durable, then the original removed.
CompressResult RemoveOriginal(int dirFd, const QByteArray& name, CompressStepHook hook)
{
    if (::fsync(dirFd) != 0)
        return CompressResult::Failed;
    Step(hook, CompressStep::DirectorySynced);
    if (::unlinkat(dirFd, name.constData(), 0) != 0)
        return CompressResult::Failed;
    ::fsync(dirFd);
    Step(hook, CompressStep::Removed);
    return CompressResult::Done;
}

// Writes, syncs and renames the compressed copy of the open file plainFd.
CompressResult CompressOpenFile(int dirFd, const QByteArray& name, int plainFd,
                                const struct stat& before, CompressStepHook hook)
{
    const QByteArray gzName = name + ".gz";
    const QByteArray tmpName = name + ".gz.tmp";
    // Left by a compressor that was stopped: ours to make anew (we hold
    // the lock on name).
    ::unlinkat(dirFd, tmpName.constData(), 0);
    const int tmpFd = OpenAt(dirFd, tmpName, O_WRONLY | O_CREAT | O_EXCL, before.st_mode & 0666);
    if (tmpFd < 0)
        return CompressResult::Failed;
    // The mode asked for at creation passed through the umask: the copy
    // keeps the original's.
    ::fchmod(tmpFd, before.st_mode & 0666);
    bool ok = Deflate(plainFd, tmpFd);
    if (ok)
        Step(hook, CompressStep::Written);
    ok = ok && ::fsync(tmpFd) == 0;
    ::close(tmpFd);
    if (ok)
        Step(hook, CompressStep::Synced);
    struct stat after;
    const bool unchanged = ::fstat(plainFd, &after) == 0 && SameFileState(before, after);
    if (!ok || !unchanged) {
        ::unlinkat(dirFd, tmpName.constData(), 0);
        return ok ? CompressResult::Changed : CompressResult::Failed;
    }
    if (::renameat2(dirFd, tmpName.constData(), dirFd, gzName.constData(), RENAME_NOREPLACE) != 0) {
        ::unlinkat(dirFd, tmpName.constData(), 0);
        return CompressResult::Failed;
    }
    Step(hook, CompressStep::Renamed);
    return RemoveOriginal(dirFd, name, hook);
}

QByteArray NameOf(const QString& strName)
{
    return QFile::encodeName(strName);
}

// The names in a directory of one kind: regular files, or directories.
// A file system that does not tell the kind gives every name; what is
// done with each checks it again.
QList<QByteArray> NamesIn(int dirFd, unsigned char kind)
{
    QList<QByteArray> names;
    // A descriptor of its own: a dup would share the position and leave
    // the next listing at the end.
    const int listFd = OpenAt(dirFd, ".", O_RDONLY | O_DIRECTORY);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if ((entry->d_type == kind || entry->d_type == DT_UNKNOWN) && entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

bool IsQuiet(int dirFd, const QByteArray& name, qint64 nNowSecs, qint64 nQuietSecs)
{
    struct stat st;
    return ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && nNowSecs - qint64(st.st_mtim.tv_sec) >= nQuietSecs;
}

// The daily file an archive of today belongs to: "Main_143015_001_Debug.log"
// -> "Main_Debug.log"; empty for a name that is no time-named file.
QByteArray DailyFileOf(const QByteArray& name)
{
    const std::optional<DayFileName> file = ReadDayFileName(QFile::decodeName(name));
    if (!file || file->time.isEmpty() || file->first || file->compressed)
        return QByteArray();
    return NameOf(DailyFilePath(QString(), file->name,
                                file->debug ? QStringLiteral("Debug") : QString()));
}

void CompressOne(int dirFd, const QByteArray& name, const QString& strPath, CompressTally& tally,
                 void (*report)(const QString&, const char*))
{
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const CompressResult result = CompressFileAt(dirFd, name);
    if (result == CompressResult::Done) {
        ++tally.nCompressed;
        tally.nBytesBefore += st.st_size;
        struct stat packed;
        if (::fstatat(dirFd, (name + ".gz").constData(), &packed, AT_SYMLINK_NOFOLLOW) == 0)
            tally.nBytesAfter += packed.st_size;
        return;
    }
    ++tally.nLeft;
    if (report) {
        report(strPath, result == CompressResult::Busy      ? "busy"
                            : result == CompressResult::Changed ? "written to meanwhile"
                                                                : "failed");
    }
}

} // namespace

CompressResult CompressFileAt(int dirFd, const QByteArray& name, CompressStepHook hook)
{
    const int plainFd = OpenAt(dirFd, name, O_RDONLY | O_NONBLOCK);
    if (plainFd < 0)
        return CompressResult::Failed;
    struct stat before;
    if (::fstat(plainFd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(plainFd);
        return CompressResult::Failed;
    }
    if (::flock(plainFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(plainFd);
        return CompressResult::Busy;
    }
    CompressResult result;
    const QByteArray gzName = name + ".gz";
    struct stat gz;
    if (::fstatat(dirFd, gzName.constData(), &gz, AT_SYMLINK_NOFOLLOW) == 0) {
        // Only a complete file is ever renamed to this name: a compressor
        // stopped before removing the original left it.
        result = HoldsSameBytes(dirFd, gzName, plainFd) ? RemoveOriginal(dirFd, name, hook)
                                                         : CompressResult::Failed;
    } else {
        result = CompressOpenFile(dirFd, name, plainFd, before, hook);
    }
    ::close(plainFd);
    return result;
}

bool IsCompressibleInDay(const QByteArray& name, bool bPastDay, bool bDailyFileBeside)
{
    if (!name.endsWith(".log"))
        return false;
    return bPastDay || (bDailyFileBeside && !DailyFileOf(name).isEmpty());
}

bool IsCompressibleInRoot(const QByteArray& name)
{
    const std::optional<RootFileName> file = ReadRootFileName(QFile::decodeName(name));
    return file && !file->time.isEmpty() && !file->compressed;
}

CompressTally CompressTree(const QString& strRoot, const QString& strToday, qint64 nNowSecs,
                           qint64 nQuietSecs, void (*report)(const QString&, const char*))
{
    CompressTally tally;
    const int rootFd = ::open(QFile::encodeName(strRoot).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return tally;
    const QString root = strRoot.endsWith(QLatin1Char('/')) ? strRoot : strRoot + QLatin1Char('/');
    for (const QByteArray& name : NamesIn(rootFd, DT_REG)) {
        if (IsCompressibleInRoot(name) && IsQuiet(rootFd, name, nNowSecs, nQuietSecs))
            CompressOne(rootFd, name, root + QFile::decodeName(name), tally, report);
    }
    for (const QByteArray& date : NamesIn(rootFd, DT_DIR)) {
        if (!IsDate(QFile::decodeName(date)))
            continue;
        const int dayFd = OpenAt(rootFd, date, O_RDONLY | O_DIRECTORY);
        if (dayFd < 0)
            continue;
        const bool past = QString::fromLatin1(date) < strToday;
        for (const QByteArray& name : NamesIn(dayFd, DT_REG)) {
            const QByteArray daily = DailyFileOf(name);
            struct stat st;
            const bool dailyBeside = !daily.isEmpty()
                && ::fstatat(dayFd, daily.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (IsCompressibleInDay(name, past, dailyBeside)
                && IsQuiet(dayFd, name, nNowSecs, nQuietSecs))
                CompressOne(dayFd, name, root + QFile::decodeName(date + '/' + name), tally, report);
        }
        ::close(dayFd);
    }
    ::close(rootFd);
    return tally;
}

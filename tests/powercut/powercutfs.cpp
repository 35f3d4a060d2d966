// powercutfs: a file system that loses power on request.
//
//   powercutfs STATE MOUNTPOINT
//
// Passes every operation through to STATE/tree, and keeps what a disk
// would have on stable storage: per file the length it had at its last
// fsync/fdatasync, per directory the entries it had at its last fsync.
// Everything present at the mount counts as synced. Writing a command to
// the control file MOUNTPOINT/.powercut acts at once, between two
// operations (the loop runs one operation at a time):
//
//   "cut"        the power fails: STATE/after is made as the disk holds it
//                then (each directory with its synced entries, reached
//                from the root through synced entries only; each file cut
//                to its synced length), and every later operation fails
//                with EIO, as on a disk without power.
//   "writeback"  what the kernel's flusher does in its own time: every
//                file and directory counts as synced now.
//   "room N"     the disk has N bytes left for files to grow by (a write
//                that would grow them further is cut where the room ends,
//                or fails with ENOSPC when none is left; a write over
//                bytes a file has takes none); "room -1", the default,
//                lifts the limit. There is no fallocate, as on many FUSE
//                file systems: callers learn EOPNOTSUPP.
//
// Reading the control file gives "syncs=N dirsyncs=M cut=0|1".
//
// What is not modelled: data overwritten inside the synced length stays
// as it is now (log files are only appended to, but for the line end a
// cut record gets in place); an unsynced truncation below the synced
// length is not undone.
// Removed files and directories are kept in STATE/deleted, so that a cut
// can bring back what an unsynced removal took away.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

const char kControl[] = "/.powercut";

struct Entry {
    ino_t ino;
    mode_t type; // S_IFREG, S_IFDIR, S_IFLNK
};

struct State {
    std::string tree;
    std::string deleted;
    std::string after;
    std::map<ino_t, off_t> syncedLength;                        // files
    std::map<ino_t, std::map<std::string, Entry>> syncedEntries; // directories
    ino_t rootIno = 0;
    long syncs = 0;
    long dirSyncs = 0;
    bool cut = false;
    long buried = 0;
    long long room = -1; // bytes files may still grow by; -1: no limit
};

State g;

std::string Backing(const char* path)
{
    return g.tree + path;
}

int Errno(int rc)
{
    return rc < 0 ? -errno : rc;
}

// The entries of a directory as they are now.
std::map<std::string, Entry> ListNow(const std::string& dir)
{
    std::map<std::string, Entry> entries;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return entries;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::lstat((dir + "/" + name).c_str(), &st) == 0)
            entries[name] = {st.st_ino, st.st_mode & S_IFMT};
    }
    ::closedir(d);
    return entries;
}

// Every file and directory below dir counts as synced as it is now.
void SyncAllBelow(const std::string& dir)
{
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0)
        return;
    const std::map<std::string, Entry> entries = ListNow(dir);
    g.syncedEntries[st.st_ino] = entries;
    for (const auto& [name, entry] : entries) {
        const std::string path = dir + "/" + name;
        if (entry.type == S_IFDIR) {
            SyncAllBelow(path);
        } else if (entry.type == S_IFREG) {
            struct stat file;
            if (::lstat(path.c_str(), &file) == 0)
                g.syncedLength[file.st_ino] = file.st_size;
        }
    }
}

// Where each inode is now: in the tree or among the removed.
void IndexBelow(const std::string& dir, std::map<ino_t, std::string>& where)
{
    for (const auto& [name, entry] : ListNow(dir)) {
        const std::string path = dir + "/" + name;
        where.emplace(entry.ino, path);
        if (entry.type == S_IFDIR)
            IndexBelow(path, where);
    }
}

bool CopyPrefix(const std::string& from, const std::string& to, off_t length, mode_t mode)
{
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode & 07777);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> buffer(1 << 16);
    while (ok && length > 0) {
        const ssize_t n = ::read(in, buffer.data(), size_t(std::min<off_t>(length, off_t(buffer.size()))));
        if (n <= 0)
            break;
        ok = ::write(out, buffer.data(), size_t(n)) == n;
        length -= n;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return ok;
}

// Builds, at out, the directory inode dir as the disk holds it.
void BuildAfter(ino_t dir, const std::string& out, const std::map<ino_t, std::string>& where)
{
    const auto synced = g.syncedEntries.find(dir);
    if (synced == g.syncedEntries.end())
        return; // never synced since it was made: empty on the disk
    for (const auto& [name, entry] : synced->second) {
        const auto now = where.find(entry.ino);
        if (now == where.end())
            continue;
        const std::string target = out + "/" + name;
        struct stat st;
        if (::lstat(now->second.c_str(), &st) != 0)
            continue;
        if (entry.type == S_IFDIR) {
            ::mkdir(target.c_str(), st.st_mode & 07777);
            BuildAfter(entry.ino, target, where);
        } else if (entry.type == S_IFLNK) {
            char link[4096];
            const ssize_t n = ::readlink(now->second.c_str(), link, sizeof link - 1);
            if (n >= 0) {
                link[n] = '\0';
                ::symlink(link, target.c_str());
            }
        } else if (entry.type == S_IFREG) {
            const auto length = g.syncedLength.find(entry.ino);
            const off_t kept = length == g.syncedLength.end() ? 0 : length->second;
            CopyPrefix(now->second, target, std::min(kept, st.st_size), st.st_mode);
        }
    }
}

int Cut()
{
    if (::mkdir(g.after.c_str(), 0755) != 0)
        return -errno;
    std::map<ino_t, std::string> where;
    IndexBelow(g.tree, where);
    IndexBelow(g.deleted, where);
    BuildAfter(g.rootIno, g.after, where);
    g.cut = true;
    return 0;
}

// A removed file or directory is moved aside, not deleted, so that a cut
// can bring it back.
int Bury(const std::string& path)
{
    const std::string grave = g.deleted + "/" + std::to_string(++g.buried);
    return Errno(::rename(path.c_str(), grave.c_str()));
}

// A descriptor of the file fd has open, without O_APPEND (which would put
// every write at the end).
int OverwritingDescriptor(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::open(self.c_str(), O_WRONLY | O_CLOEXEC);
}

std::string Report()
{
    return "syncs=" + std::to_string(g.syncs) + " dirsyncs=" + std::to_string(g.dirSyncs)
        + " cut=" + std::to_string(g.cut ? 1 : 0) + "\n";
}

bool IsControl(const char* path)
{
    return std::strcmp(path, kControl) == 0;
}

// --- operations --------------------------------------------------------------

void* Init(fuse_conn_info*, fuse_config* cfg)
{
    // Every operation reaches this program: no cached attributes, names or
    // pages, and inode numbers as the backing tree has them.
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi)
{
    if (IsControl(path)) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = off_t(Report().size());
        return 0;
    }
    if (g.cut)
        return -EIO;
    if (fi)
        return Errno(::fstat(int(fi->fh), st));
    return Errno(::lstat(Backing(path).c_str(), st));
}

int ReadLink(const char* path, char* buf, size_t size)
{
    if (g.cut)
        return -EIO;
    const ssize_t n = ::readlink(Backing(path).c_str(), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags)
{
    if (g.cut)
        return -EIO;
    DIR* d = ::opendir(Backing(path).c_str());
    if (!d)
        return -errno;
    while (dirent* e = ::readdir(d)) {
        struct stat st;
        std::memset(&st, 0, sizeof st);
        st.st_ino = e->d_ino;
        st.st_mode = DTTOIF(e->d_type);
        if (fill(buf, e->d_name, &st, 0, fuse_fill_dir_flags(0)))
            break;
    }
    ::closedir(d);
    return 0;
}

int MkDir(const char* path, mode_t mode)
{
    return g.cut ? -EIO : Errno(::mkdir(Backing(path).c_str(), mode));
}

int Unlink(const char* path)
{
    return g.cut ? -EIO : Bury(Backing(path));
}

int RmDir(const char* path)
{
    if (g.cut)
        return -EIO;
    const std::string dir = Backing(path);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return -errno;
    int count = 0;
    while (dirent* e = ::readdir(d))
        count += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
    ::closedir(d);
    return count > 0 ? -ENOTEMPTY : Bury(dir);
}

int SymLink(const char* target, const char* path)
{
    return g.cut ? -EIO : Errno(::symlink(target, Backing(path).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags)
{
    if (g.cut)
        return -EIO;
    const std::string target = Backing(to);
    struct stat st;
    // A file replaced by the rename is removed as by unlink.
    if (flags == 0 && ::lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        const int rc = Bury(target);
        if (rc != 0)
            return rc;
    }
    return Errno(::renameat2(AT_FDCWD, Backing(from).c_str(), AT_FDCWD, target.c_str(), flags));
}

int Link(const char* from, const char* to)
{
    return g.cut ? -EIO : Errno(::link(Backing(from).c_str(), Backing(to).c_str()));
}

int ChMod(const char* path, mode_t mode, fuse_file_info*)
{
    return g.cut ? -EIO : Errno(::chmod(Backing(path).c_str(), mode));
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info*)
{
    return g.cut ? -EIO : Errno(::lchown(Backing(path).c_str(), uid, gid));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (IsControl(path))
        return 0; // a command written with O_TRUNC
    if (g.cut)
        return -EIO;
    if (fi)
        return Errno(::ftruncate(int(fi->fh), size));
    return Errno(::truncate(Backing(path).c_str(), size));
}

int UTimeNs(const char* path, const timespec tv[2], fuse_file_info*)
{
    return g.cut ? -EIO
                 : Errno(::utimensat(AT_FDCWD, Backing(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int Open(const char* path, fuse_file_info* fi)
{
    if (IsControl(path)) {
        fi->fh = ~0ull;
        fi->direct_io = 1;
        return 0;
    }
    if (g.cut)
        return -EIO;
    const int fd = ::open(Backing(path).c_str(), fi->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    if (g.cut)
        return -EIO;
    const int fd = ::open(Backing(path).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int Read(const char* path, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    if (IsControl(path)) {
        const std::string report = Report();
        if (offset >= off_t(report.size()))
            return 0;
        const size_t n = std::min(size, report.size() - size_t(offset));
        std::memcpy(buf, report.data() + offset, n);
        return int(n);
    }
    if (g.cut)
        return -EIO;
    return Errno(int(::pread(int(fi->fh), buf, size, offset)));
}

int Write(const char* path, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    if (IsControl(path)) {
        const std::string command(buf, size);
        if (command.rfind("cut", 0) == 0) {
            const int rc = g.cut ? -EIO : Cut();
            return rc == 0 ? int(size) : rc;
        }
        if (command.rfind("writeback", 0) == 0 && !g.cut) {
            SyncAllBelow(g.tree);
            return int(size);
        }
        if (command.rfind("room ", 0) == 0) {
            g.room = std::atoll(command.c_str() + 5);
            return int(size);
        }
        return -EINVAL;
    }
    if (g.cut)
        return -EIO;
    const int fd = int(fi->fh);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -errno;
    if (g.room >= 0) {
        const long long growth = std::max(0LL, (long long)offset + (long long)size - st.st_size);
        if (growth > g.room) {
            const long long over = growth - g.room;
            if (over >= (long long)size)
                return -ENOSPC;
            size -= size_t(over); // cut where the room ends
        }
    }
    // The kernel gives an appending write the file's end as its offset;
    // any other offset (a write over bytes the file has) is honoured.
    ssize_t written;
    if (offset >= st.st_size) {
        // A descriptor opened with O_APPEND appends whatever the offset says.
        written = ::pwrite(fd, buf, size, offset);
    } else {
        const int over = OverwritingDescriptor(fd);
        written = over < 0 ? -1 : ::pwrite(over, buf, size, offset);
        if (over >= 0)
            ::close(over);
    }
    if (written > 0 && g.room >= 0)
        g.room -= std::max(0LL, (long long)offset + written - st.st_size);
    return Errno(int(written));
}

int StatFs(const char* path, struct statvfs* st)
{
    return g.cut ? -EIO : Errno(::statvfs(Backing(path).c_str(), st));
}

int Release(const char*, fuse_file_info* fi)
{
    if (fi->fh != ~0ull)
        ::close(int(fi->fh));
    return 0;
}

int FSync(const char*, int, fuse_file_info* fi)
{
    if (g.cut)
        return -EIO;
    struct stat st;
    if (::fstat(int(fi->fh), &st) != 0)
        return -errno;
    // The data and the size it has now are on the disk.
    g.syncedLength[st.st_ino] = st.st_size;
    ++g.syncs;
    return 0;
}

int FSyncDir(const char* path, int, fuse_file_info*)
{
    if (g.cut)
        return -EIO;
    const std::string dir = Backing(path);
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0)
        return -errno;
    // The names it holds now are on the disk (not what lies below them).
    g.syncedEntries[st.st_ino] = ListNow(dir);
    ++g.dirSyncs;
    return 0;
}

int Access(const char* path, int mask)
{
    if (IsControl(path))
        return 0;
    return g.cut ? -EIO : Errno(::access(Backing(path).c_str(), mask));
}

int Flock(const char*, fuse_file_info* fi, int op)
{
    return g.cut ? -EIO : Errno(::flock(int(fi->fh), op));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: powercutfs STATE MOUNTPOINT\n");
        return 2;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        std::fprintf(stderr, "powercutfs: /dev/fuse is missing or not usable: %s\n",
                     std::strerror(errno));
        return 3;
    }
    const std::string state = argv[1];
    g.tree = state + "/tree";
    g.deleted = state + "/deleted";
    g.after = state + "/after";
    ::mkdir(g.deleted.c_str(), 0700);
    struct stat root;
    if (::lstat(g.tree.c_str(), &root) != 0 || !S_ISDIR(root.st_mode)) {
        std::fprintf(stderr, "powercutfs: %s is not a directory\n", g.tree.c_str());
        return 2;
    }
    g.rootIno = root.st_ino;
    SyncAllBelow(g.tree);

    fuse_operations ops = {};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.readdir = ReadDir;
    ops.mkdir = MkDir;
    ops.unlink = Unlink;
    ops.rmdir = RmDir;
    ops.symlink = SymLink;
    ops.rename = Rename;
    ops.link = Link;
    ops.chmod = ChMod;
    ops.chown = ChOwn;
    ops.truncate = Truncate;
    ops.utimens = UTimeNs;
    ops.open = Open;
    ops.create = Create;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.release = Release;
    ops.fsync = FSync;
    ops.fsyncdir = FSyncDir;
    ops.access = Access;
    ops.flock = Flock;
    // Foreground, one operation at a time: a cut falls between two.
    char* args[] = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"),
                    const_cast<char*>("-o"), const_cast<char*>("fsname=powercutfs"), nullptr};
    return fuse_main(6, args, &ops, nullptr);
}

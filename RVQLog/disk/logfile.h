// One channel's file, kept open for appending between records.
#ifndef RVQLOG_LOGFILE_H
#define RVQLOG_LOGFILE_H

#include "disk/durability.h"
#include "disk/linebatch.h"
#include "disk/linewrite.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <string_view>
#include <sys/types.h>

struct iovec;
struct stat;

// An append-only file descriptor with its path and a kept size. Every
// Write hands its bytes to the kernel at once (no user-space buffer), so a
// record is in the file when the call returns.
class LogFile {
public:
    // Blocks reserved ahead of a file's end at a time: one fallocate per
    // this many bytes of lines, and at most this much allocated past the
    // end of a file that is closed or archived.
    static constexpr qint64 kReserveBytes = 64 * 1024;

    LogFile() = default;
    ~LogFile() { Close(); }
    Q_DISABLE_COPY(LogFile)

    // Points the handle at a path; an open handle is closed first. With
    // nTrustedChars >= 0, a channel file is opened without following a
    // link in any component after the first nTrustedChars characters
    // (the log root), else only the last component is protected.
    void SetFileName(const QString& strPath, int nTrustedChars = -1);
    // Points the handle at a path already in the file system's encoding,
    // for a file opened as AnyPath (FileName() is then empty). The bytes
    // are shared, not copied: they must outlive the handle's use of them.
    void SetEncodedFileName(const QByteArray& baPath);
    const QString& FileName() const { return m_strPath; }

    enum OpenRule {
        // A log channel's own file: a regular file, never reached through a
        // symbolic link at its last component (log directories are
        // world-writable, so anyone could plant one).
        ChannelFile,
        // Whatever the caller's path names. Only the size is taken, not
        // the file's identity (IsStillAtPath needs ChannelFile), and no
        // blocks are reserved (see Write).
        AnyPath,
    };
    // Opens FileName() for appending, creating it with the tree's file mode
    // (GetTreeModes).
    bool Open(OpenRule rule);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // The size kept since the open: the file's size then plus every byte
    // written since.
    qint64 Size() const { return m_nSize; }
    // Asks the file for its size and keeps the answer.
    qint64 RefreshSize();
    // True when the file has reached nLimit bytes: the kept size says so
    // and the file, asked again, agrees.
    bool HasReached(qint64 nLimit) { return m_nSize >= nLimit && RefreshSize() >= nLimit; }

    // True when the path still names the file that is open: false when it
    // was deleted, or moved and something else took its place.
    bool IsStillAtPath();
    // For a file other processes write and archive too: true when the path
    // still names the open file, whose size is then taken from it (one
    // query); false when the path names another file or none.
    bool SyncWithPath();
    // An advisory lock on the open file against other processes' archive
    // steps; released by Unlock or when the file is closed. Waits at most
    // nWaitMSecs for it: false when another process holds it that long
    // (any user who may read the file can take a lock on it).
    bool TryLockExclusive(int nWaitMSecs);
    void Unlock();

    // Moves the open file to strPath and closes it, never replacing a file
    // there. True when moved, or when the file had already left its path
    // (closed too: there is nothing of ours left to move); false, with
    // the file still open, when the move failed.
    bool MoveTo(const QString& strPath);

    // Writes the parts as one line with a single system call. In a
    // ChannelFile a line is begun only when the file's blocks for all of
    // it are reserved (fallocate ahead of the end, a chunk at a time), so
    // a full disk or the process's file size limit leaves nothing of it:
    // false, and nothing written. Where nothing is reserved (AnyPath, a
    // file system without fallocate) or the reservation cannot hold
    // (another process appended past it), a short write leaves a fragment,
    // whose last bytes are then made a line end in place, so that no
    // other writer's line joins it; it is never cut off again. nRecords is what the
    // line's loss counts in TakeLostLines: 1 for a record, 0 for a banner,
    // N for the line that reports N lost records.
    bool Write(std::string_view a, std::string_view b = {}, std::string_view c = {},
               std::string_view d = {}, qint64 nRecords = 1);
    // The same for a line in one buffer, the usual case, whose one
    // write(2) that takes the whole line is made here; a batch, an
    // interrupted or a short write is left to the out-of-line steps. That
    // write is the system call itself (disk/linewrite.h).
    bool WriteLine(std::string_view line, qint64 nRecords = 1)
    {
        if (m_fd < 0) {
            m_nLostLines += nRecords;
            return false;
        }
        if (m_bBatching)
            return WriteLineInBatch(line, nRecords);
        if (m_nSize + qint64(line.size()) > m_nReservedTo && !Reserve(line.size(), nRecords))
            return false;
        const ssize_t written = WriteLineNow(m_fd, line.data(), line.size());
        if (written != ssize_t(line.size()))
            return FinishWrite(line, written, nRecords);
        m_nSize += written;
        return true;
    }

    // Group commit: between BeginBatch and EndBatch, Write gathers whole
    // lines instead of writing each, and they go out together in one
    // write(2) at EndBatch, when the batch is full, or before anything
    // else asks the file (size, identity, move, close), so that every
    // decision sees the lines before it. The kept size counts gathered
    // lines. A short write loses only the lines it did not carry.
    void BeginBatch() { m_bBatching = true; }
    void EndBatch();

    // Durability. With SetSyncOnClose, Close (and so a move or a re-open)
    // first syncs what it has not: the data written since the last sync and
    // the directories of a file created, opened or moved since.
    void SetSyncOnClose(bool bSync) { m_bSyncOnClose = bSync; }
    // True when data or directories are not synced yet.
    bool NeedsSync() const { return m_fd >= 0 && (m_nSize != m_nSyncedSize || m_bDirsUnsynced); }
    // Syncs them now (gathered lines written first).
    void Sync();
    // The same left to another thread: a descriptor of its own and the
    // path, taken now, after which the file counts as synced.
    SyncJob TakeSyncJob();

    // Records that could not be written since the last call (a failed or
    // short write, here or in a batch already written; each line counted
    // as its nRecords), and that count starts again.
    qint64 TakeLostLines();
    bool HasLostLines() const { return m_nLostLines > 0; }

private:
    // Gathers the line, or writes the batch and then the line when it is
    // too long to be gathered.
    [[gnu::noinline]] bool WriteLineInBatch(std::string_view line, qint64 nRecords);
    // After a first write(2) of the line that did not take all of it
    // (written: what WriteLineNow gave).
    [[gnu::noinline]] bool FinishWrite(std::string_view line, ssize_t written, qint64 nRecords);
    // Ends what a short write left and counts the line's records lost.
    bool Lose(ssize_t written, qint64 nRecords);
    // Reserves the file's blocks for nBytes more at its true end, and for a
    // chunk ahead when the disk has room; false, with nRecords counted
    // lost, when nBytes would not fit.
    [[gnu::noinline]] bool Reserve(size_t nBytes, qint64 nRecords);
    bool ReserveAtEnd(size_t nBytes);
    // The bytes of the batch's first lines whose blocks could be reserved,
    // all of them when the whole batch fits.
    size_t ReserveBatch();
    // Makes the last bytes of the nFragment bytes a short write just left a
    // line end, in place: what another writer appended after them then
    // starts a line of its own.
    void EndFragment(qint64 nFragment);
    bool OverwriteAt(off_t offset, const char* bytes, size_t n);
    // After the size was taken from the file: a file that shrank (emptied
    // by another process) has lost the blocks reserved past its end.
    void KeepReservationWithin(qint64 nFileSize);
    bool WriteNow(const iovec* iov, int count, size_t total, ssize_t& written);
    // One system call for the line: true when all of it went out; else
    // what a short write left is taken back and the line counted lost.
    bool WriteOrLose(const iovec* iov, int count, size_t total, qint64 nRecords);
    // lstat of the path (gathered lines written first).
    bool StatPath(struct stat& st);
    // True when st is the open file's.
    bool IsOpenFile(const struct stat& st) const;
    // Writes the gathered lines, if any (the test is inline: it comes
    // before every query of the file).
    void FlushBatch()
    {
        if (!m_batch.IsEmpty())
            WriteBatch();
    }
    void WriteBatch();
    // Adds a whole line of nTotal bytes to the batch (written first when
    // the line would not fit).
    void Gather(const std::string_view* parts, int nParts, size_t nTotal, qint64 nRecords);
    bool TakeSizeBySeeking(int fd);

    QString m_strPath;
    QByteArray m_baPath; // m_strPath as the file system takes it, made once
    int m_nTrustedChars = -1;
    int m_fd = -1;
    qint64 m_nSize = 0;
    // The kept size up to which a line needs no reservation: the blocks
    // are reserved, or the file cannot reserve (the largest size).
    qint64 m_nReservedTo = 0;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    bool m_bBatching = false;
    bool m_bSyncOnClose = false;
    // A new name in a directory (an open that may have created the file, a
    // move) that is not synced; and the kept size at the last sync.
    bool m_bDirsUnsynced = false;
    qint64 m_nSyncedSize = 0;
    qint64 m_nLostLines = 0;
    LineBatch m_batch;
};

#endif // RVQLOG_LOGFILE_H

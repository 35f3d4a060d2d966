// A compressed file (NAME.log.gz) read at places in its unpacked bytes.
#ifndef RVQLOG_TOOL_SHIPPER_UNPACKEDFILE_H
#define RVQLOG_TOOL_SHIPPER_UNPACKEDFILE_H

#include <QByteArray>
#include <QtGlobal>

#include <memory>

class GzipReader;

// A gzip stream can only be read forwards: the bytes from the place last
// asked for are kept, so that reading on from a record cut at a chunk's
// end unpacks nothing twice; a place before them starts from the
// beginning again.
class UnpackedFile {
public:
    explicit UnpackedFile(int fd); // not owned; read from its start
    ~UnpackedFile();
    UnpackedFile(const UnpackedFile&) = delete;
    UnpackedFile& operator=(const UnpackedFile&) = delete;

    // As pread(2) on the unpacked bytes: 0 at or beyond their end, -1 when
    // the stream cannot be read or is damaged.
    qint64 ReadAt(qint64 nPos, char* data, qint64 nSize);
    // How many unpacked bytes are known to be there so far.
    qint64 Known() const { return m_nStart + m_kept.size(); }
    // Known() is all there is.
    bool AtEnd() const { return m_bEnd; }
    // Gives the stream's memory back; what is known of the end stays.
    void Release();

private:
    bool Rewind();
    bool UnpackTo(qint64 nPos, qint64 nEnd);

    int m_fd;
    std::unique_ptr<GzipReader> m_gz;
    qint64 m_nStart = 0; // the place of m_kept's first byte
    QByteArray m_kept;
    bool m_bEnd = false;
};

#endif // RVQLOG_TOOL_SHIPPER_UNPACKEDFILE_H

// Reading a compressed log file (NAME.log.gz) as a stream of its plain
// bytes. For every reader of the tree: the tool, a shipper.
#ifndef RVQLOG_GZIPREADER_H
#define RVQLOG_GZIPREADER_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// True for a name that ends in ".log.gz": "Main_143015.log.gz".
bool IsCompressedLogName(const QString& strName);

// Unpacks a gzip stream (one member or several, as "gzip -c a b" makes)
// from a file descriptor it does not own, in bounded memory.
class GzipReader {
public:
    explicit GzipReader(int fd);
    ~GzipReader();
    Q_DISABLE_COPY(GzipReader)

    // Up to nSize unpacked bytes into data, as read(2) does: 0 at the end
    // of the stream, -1 when it cannot be read, is damaged or ends early.
    qint64 Read(char* data, qint64 nSize);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// All the unpacked bytes of fd into out; false as Read's -1.
bool ReadGzipFd(int fd, QByteArray* out);

#endif // RVQLOG_GZIPREADER_H

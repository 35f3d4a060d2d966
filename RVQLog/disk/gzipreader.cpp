/*
 * Unpacks gzip data from a descriptor with zlib, through one input buffer of fixed size. Read
 * refills that buffer when zlib has used it up and inflates straight into the caller's memory;
 * State carries the position in the stream from one call to the next. A failure is remembered, and
 * later calls return -1 as well.
 */
#include "disk/gzipreader.h"

#include <cerrno>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int kChunk = 256 * 1024;
// zlib's window bits for a gzip wrapper (15 + 16).
constexpr int kGzipWindow = 31;

} // namespace

struct GzipReader::State {
    int fd = -1;
    z_stream stream = {};
    bool bReady = false;
    // The last result of inflate; Z_STREAM_END means the stream stands between two members. It
    // starts as Z_OK, so an empty input counts as one that ends early.
    int status = Z_OK;
    bool bFailed = false;
    bool bEnd = false;
    // zlib may hold output back after filling a buffer, with no input left.
    bool bMoreOutput = false;
    QByteArray in = QByteArray(kChunk, Qt::Uninitialized);

    // False at the end of the input or on an error (then bFailed).
    bool FillInput()
    {
        for (;;) {
            const ssize_t n = ::read(fd, in.data(), size_t(in.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                bFailed = true;
            if (n <= 0)
                return false;
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = uInt(n);
            return true;
        }
    }
};

bool IsCompressedLogName(const QString& strName)
{
    return strName.endsWith(QLatin1String(".log.gz"));
}

GzipReader::GzipReader(int fd)
    : m_state(new State)
{
    m_state->fd = fd;
    m_state->bReady = inflateInit2(&m_state->stream, kGzipWindow) == Z_OK;
}

GzipReader::~GzipReader()
{
    if (m_state->bReady)
        inflateEnd(&m_state->stream);
}

qint64 GzipReader::Read(char* data, qint64 nSize)
{
    State& s = *m_state;
    if (!s.bReady || s.bFailed)
        return -1;
    s.stream.next_out = reinterpret_cast<Bytef*>(data);
    // A request for 1 MiB yields at most 262144 bytes; the caller asks again for the rest.
    s.stream.avail_out = uInt(qMin<qint64>(nSize, kChunk));
    const uInt wanted = s.stream.avail_out;
    // Goes on only while nothing was produced, since a header or an empty member yields no bytes
    // and a return of 0 would look like the end.
    while (!s.bEnd && s.stream.avail_out == wanted) {
        if (s.stream.avail_in == 0 && !s.bMoreOutput && !s.FillInput()) {
            // The input may end only where a member ends.
            if (s.bFailed || s.status != Z_STREAM_END)
                return s.bFailed = true, -1;
            s.bEnd = true;
            break;
        }
        if (s.status == Z_STREAM_END) {
            // Another member follows.
            if (inflateReset(&s.stream) != Z_OK)
                return s.bFailed = true, -1;
        }
        s.status = inflate(&s.stream, Z_NO_FLUSH);
        if (s.status == Z_BUF_ERROR)
            s.status = Z_OK; // no progress without more input
        else if (s.status != Z_OK && s.status != Z_STREAM_END)
            return s.bFailed = true, -1;
        // Without this flag, output still held back when the file is used up would meet the end of
        // input with status Z_OK, and a whole file would be reported as cut short.
        s.bMoreOutput = s.stream.avail_out == 0 && s.status != Z_STREAM_END;
    }
    return qint64(wanted - s.stream.avail_out);
}

bool ReadGzipFd(int fd, QByteArray* out)
{
    GzipReader reader(fd);
    char buffer[64 * 1024];
    for (;;) {
        // Bytes appended before a failure stay in out.
        const qint64 n = reader.Read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out->append(buffer, int(n));
    }
}

// The records of a compressed archive (NAME.log.gz), read unpacked.
#ifndef RVQLOG_TOOL_COMPRESSEDRECORDS_H
#define RVQLOG_TOOL_COMPRESSEDRECORDS_H

#include "disk/gzipreader.h"
#include "recordfile.h"

// Lets FileRecords read a gzip archive like a plain file: ReadBytes hands it the bytes m_reader
// unpacks. Base and reader share one descriptor, so its position is common.
class CompressedFileRecords : public FileRecords {
public:
    CompressedFileRecords(int fd, const RecordSource& source)
        : FileRecords(fd, source)
        , m_reader(fd)
    {
    }

protected:
    qint64 ReadBytes(char* data, qint64 size) override { return m_reader.Read(data, size); }

private:
    GzipReader m_reader;
};

#endif // RVQLOG_TOOL_COMPRESSEDRECORDS_H

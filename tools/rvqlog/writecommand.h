// "rvqlog write" and "rvqlog file": records into the log tree or a file.
#ifndef RVQLOG_TOOL_WRITECOMMAND_H
#define RVQLOG_TOOL_WRITECOMMAND_H

#include <QByteArray>
#include <QList>

struct WriteRequest {
    QByteArray base;   // the base directory as given; empty: the working directory
    bool server = false;
    QByteArray name;   // log name, or for "file" the file's path
    int type = 0;
    bool fromArgs = false; // the text is args joined by blanks, else one record per stdin line
    QList<QByteArray> args;
    QByteArray why; // known before writing: why records cannot go in
};

// Both return 0 when every record was written, 1 when one could not be
// (the library reported a file it could not open, or the base directory
// is missing, or standard input could not be read).
int RunWrite(const WriteRequest& request);
int RunFile(const WriteRequest& request);

#endif // RVQLOG_TOOL_WRITECOMMAND_H

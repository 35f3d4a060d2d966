// The library's messages, which it sends to Qt's debug stream, and the
// tool's own line when a record could not be written.
#ifndef RVQLOG_TOOL_DIAGNOSTICS_H
#define RVQLOG_TOOL_DIAGNOSTICS_H

#include <QByteArray>

// From now on the library's messages go to standard error ("rvqlog: "
// before each) when bShow (--verbose), else nowhere; never to standard
// output, where "show" prints records.
void RouteLibraryMessages(bool bShow);

// The path of the first file the library reported it could not open or
// make since the last call ("文件打开失败：", "文件夹创建失败："), or empty:
// the record meant for it is lost.
QByteArray TakeFailedPath();

// Why path cannot be written, in the system's words ("Permission
// denied"), found by looking at it and the directories above it.
QByteArray WhyNotWritable(const QByteArray& path);

#endif // RVQLOG_TOOL_DIAGNOSTICS_H

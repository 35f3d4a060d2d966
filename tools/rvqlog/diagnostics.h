// The library's messages, which it sends to Qt's debug stream.
#ifndef RVQLOG_TOOL_DIAGNOSTICS_H
#define RVQLOG_TOOL_DIAGNOSTICS_H

// From now on the messages go to standard error ("rvqlog: " before each),
// or nowhere with bQuiet, and never to standard output, where "show"
// prints records.
void RouteLibraryMessages(bool bQuiet);

// True when, since the last call, the library reported a file it could
// not open ("文件打开失败：" and a path): the record meant for it is lost.
bool TakeOpenFailure();

#endif // RVQLOG_TOOL_DIAGNOSTICS_H

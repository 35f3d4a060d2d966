// The library's messages, which it sends to Qt's debug stream.
#ifndef RVQLOG_TOOL_DIAGNOSTICS_H
#define RVQLOG_TOOL_DIAGNOSTICS_H

enum class MessageMode {
    OnFailure, // held back, and shown only by ShowHeldMessages
    Always,    // --verbose: each at once
    Never,     // --quiet
};

// From now on the messages go to standard error ("rvqlog: " before each),
// held back, or nowhere, as mode says; never to standard output, where
// "show" prints records.
void RouteLibraryMessages(MessageMode mode);

// Writes the messages held back so far to standard error: a run that
// failed says what the library reported on the way.
void ShowHeldMessages();

// True when, since the last call, the library reported a file it could
// not open ("文件打开失败：" and a path): the record meant for it is lost.
bool TakeOpenFailure();

#endif // RVQLOG_TOOL_DIAGNOSTICS_H

// Record text made safe for a terminal: the tree is writable by every user,
// and a record's bytes must not move the cursor, set a window title or
// write the terminal's clipboard (OSC 52).
#ifndef RVQLOG_TOOL_TERMINALTEXT_H
#define RVQLOG_TOOL_TERMINALTEXT_H

#include <QByteArray>

// Control characters shown as less shows them: C0 as caret notation
// ("\033" -> "^[", a lone "\r" -> "^M"), DEL as "^?", the C1 controls
// (U+0080 to U+009F) as "<U+009B>". Line feeds and tabs stay, and so does
// the CR of a CR LF when bKeepCrLf.
QByteArray VisibleControls(const QByteArray& text, bool bKeepCrLf);

#endif // RVQLOG_TOOL_TERMINALTEXT_H

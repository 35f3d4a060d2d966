// The pager "show" writes through on a terminal, as journalctl does.
#ifndef RVQLOG_TOOL_PAGER_H
#define RVQLOG_TOOL_PAGER_H

// Starts $PAGER (a shell command; empty or "cat" means none), else
// "less -FRX" when less is installed, and makes standard output the pipe
// to it. False when no pager runs.
bool StartPager();

// Ends the output and waits for the pager to end (the reader may page on).
void EndPager();

#endif // RVQLOG_TOOL_PAGER_H

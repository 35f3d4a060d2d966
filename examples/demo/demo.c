/* A plain C host that writes a small log tree below the folder it is
 * given: every record type to a local-mode log, a server-mode log, and a
 * direct file log. A Debug.ini in that folder is read at registration.
 *
 *   rvqlog_demo demo-logs   ->   demo-logs/Log/DATE/Demo.log, ...
 */
#include "rvqlog.h"

#include <stdio.h>

int main(int argc, char** argv)
{
    const char* base = argc > 1 ? argv[1] : "demo-logs";
    char path[4096];

    /* The first path given becomes the base directory: the library was
     * loaded before any Qt application object could name one. */
    InitialAndLogPath("Demo", 0, base);
    InitialEx("Server", 1);

    WriteLog("Demo", ELT_Log_ALL, "service started");
    /* Written only when Debug.ini switches debug records on (demo.sh does). */
    WriteLog("Demo", ELT_Log_Debug, "cache warmed in 12 ms");
    WriteLog("Demo", ELT_Log_Error, "disk /data is full");
    WriteLog("Demo", ELT_Log_Operator, "operator admin changed the schedule");
    WriteLog("Demo", ELT_Log_KeyDown, "F5 pressed");
    WriteLog("Demo", ELT_Log_Common, "12 jobs queued");
    WriteLog("Demo", 42, "an unknown type is written unmarked");
    WriteLog("Demo", ELT_Log_ALL, "多行记录：第一行\n第二行");
    WriteLog("Server", ELT_Log_ALL, "server mode: a time-named file per run");

    snprintf(path, sizeof path, "%s/direct.log", base);
    if (WriteFileLog(path, "the direct file log writes where it is told") != 1)
        fprintf(stderr, "direct file log failed: %s\n", path);
    return 0;
}

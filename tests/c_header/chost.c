/*
 * A host written in plain C: rvqlog.h must compile as C99 with every
 * warning an error, and the seven functions must link and run from C.
 *
 * Usage: rvqlog_chost BASE_DIR
 * Registers the log "C" with BASE_DIR as its base directory, writes one
 * record of every type, one direct record to BASE_DIR/direct.log, and
 * prints each function's result as "Name=N".
 */
#include "rvqlog.h"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv)
{
    static const enLogType types[] = {ELT_Log_ALL,      ELT_Log_Debug,   ELT_Log_Error,
                                      ELT_Log_File,     ELT_Log_Operator, ELT_Log_KeyDown,
                                      ELT_Log_Common};
    char direct[4096];
    char text[32];
    char ip[16];
    size_t i;
    int written = 1;

    if (argc < 2 || strlen(argv[1]) + sizeof "/direct.log" > sizeof direct) {
        fprintf(stderr, "usage: %s BASE_DIR\n", argv[0]);
        return 2;
    }
    strcpy(direct, argv[1]);
    strcat(direct, "/direct.log");

    printf("InitialAndLogPath=%d\n", InitialAndLogPath("C", 0, argv[1]));
    printf("Initial=%d\n", Initial("C2"));
    printf("InitialEx=%d\n", InitialEx("C3", 1));
    for (i = 0; i < sizeof types / sizeof types[0]; ++i) {
        sprintf(text, "type %d", (int)types[i]);
        written &= WriteLog("C", types[i], text);
    }
    printf("WriteLog=%d\n", written);
    printf("WriteFileLog=%d\n", WriteFileLog(direct, "direct"));
    printf("GetDebug=%d\n", GetDebug());
    printf("GetLocalIPFromIni=%d\n", GetLocalIPFromIni(ip, (int)sizeof ip));
    return 0;
}

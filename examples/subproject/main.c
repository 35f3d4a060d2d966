/* A C program with RVQLog built in as a subproject:
 *
 *   rvqlog-subproject-hello FOLDER
 *
 * writes FOLDER/Log/DATE/Sub.log (FOLDER must exist). */
#include <rvqlog.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    InitialAndLogPath("Sub", 0, argv[1]);
    WriteLog("Sub", ELT_Log_Common, "built with the library as a subproject");
    return 0;
}

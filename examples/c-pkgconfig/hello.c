/* A plain C host, built against an installed RVQLog through pkg-config:
 *
 *   make                      (or: cc $(pkg-config --cflags rvqlog) hello.c
 *                                    $(pkg-config --libs rvqlog) -o rvqlog-c-hello)
 *   ./rvqlog-c-hello /var/tmp/hello
 *
 * writes, below the existing folder it is given:
 *
 *   Log/DATE/Hello.log        every record, after a banner line
 *   Log/Hello_Error.log       the error record
 *   Log/Hello_Operator.log    the operation record
 */
#include <rvqlog.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }

    /* The library was loaded before main, when no Qt application object
     * could tell it the application's folder: the first path handed over
     * becomes the base directory, and the logs go to FOLDER/Log/ (the
     * library makes that one level, not FOLDER itself). */
    InitialAndLogPath("Hello", 0, argv[1]);

    WriteLog("Hello", ELT_Log_ALL, "started");
    WriteLog("Hello", ELT_Log_Error, "cannot open /dev/ttyS9");
    WriteLog("Hello", ELT_Log_Operator, "operator admin logged in");
    return 0;
}

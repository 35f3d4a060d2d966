// The temporary tree a fuzzer works in, and the checks and clean-ups that
// keep a long run inside it and bounded.
#ifndef RVQLOG_FUZZ_SANDBOX_H
#define RVQLOG_FUZZ_SANDBOX_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// root/base is the library's base directory, root/cwd the process's
// working directory. The root is $RVQLOG_FUZZ_DIR when set (it must be an
// empty or missing directory), else a new directory below /tmp.
struct Sandbox {
    QString root;
    QString base;
    QString cwd;
};

// Makes the tree and changes into its working directory, and silences
// the library's diagnostics; aborts on failure.
Sandbox MakeSandbox(const char* szName);

// Stops the run, and so makes libFuzzer keep the input, when ok is false.
void Require(bool ok, const char* szWhat);

// Writes bytes to path, replacing what was there.
void WriteWholeFile(const QString& path, const QByteArray& bytes);

// Aborts when dir holds an entry whose name is not in allowed.
void RequireOnly(const QString& dir, const QStringList& allowed);

// The number of file descriptors the process has open.
int OpenDescriptorCount();

// Deletes the regular files below dir that the process does not have
// open: archives and finished files pile up otherwise over a long run.
void RemoveClosedFiles(const QString& dir);

// What the library stores for a UTF-8 argument (Qt's decoding, then
// encoded again): "a\xff" -> "a\xef\xbf\xbd".
QByteArray StoredUtf8(const char* sz);

// GetLocalIPFromIni's answer for a configured address, checked against
// its contract: result by buffer size, the copy NUL-terminated, and the
// bytes after it untouched.
// nsize lies in -2 .. 4096.
void RequireLocalIPAnswer(const std::function<int(char*, int)>& getLocalIP, const QByteArray& ip,
    int nsize, bool nullBuffer);

#endif // RVQLOG_FUZZ_SANDBOX_H

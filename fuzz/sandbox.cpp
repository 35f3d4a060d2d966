/*
 * Gives a fuzz target a directory tree of its own and the checks to run on it. MakeSandbox comes
 * first: it creates base and cwd and moves the whole process into cwd, so that a file written to a
 * relative path turns up where RequireOnly looks. A failed check ends in Require, which aborts,
 * and libFuzzer reports the input as a crash.
 */
#include "sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

void DiscardDiagnostic(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

Sandbox MakeSandbox(const char* szName)
{
    // The library reports every path it opens; at thousands of runs a
    // second that is noise.
    qInstallMessageHandler(DiscardDiagnostic);
    Sandbox box;
    const QByteArray given = qgetenv("RVQLOG_FUZZ_DIR");
    if (!given.isEmpty()) {
        // Made absolute before the working directory changes below, which would make a relative
        // root point elsewhere.
        box.root = QDir(QString::fromLocal8Bit(given)).absolutePath();
    } else {
        QByteArray pattern = QByteArray("/tmp/rvqlog-") + szName + "-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
        Require(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        box.root = QString::fromLocal8Bit(pattern);
    }
    box.base = box.root + QStringLiteral("/base");
    box.cwd = box.root + QStringLiteral("/cwd");
    Require(QDir().mkpath(box.base) && QDir().mkpath(box.cwd), "sandbox directories");
    RequireOnly(box.root, { QStringLiteral("base"), QStringLiteral("cwd") });
    RequireOnly(box.cwd, {});
    Require(QDir::setCurrent(box.cwd), "chdir into the sandbox");
    return box;
}

void Require(bool ok, const char* szWhat)
{
    if (ok)
        return;
    std::fprintf(stderr, "broken promise: %s\n", szWhat);
    std::abort();
}

void WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    Require(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(),
        "writing a file of the fuzzer");
}

// Only extra entries fail; an allowed one may be absent. Hidden and System bring in dot files and
// dangling links.
void RequireOnly(const QString& dir, const QStringList& allowed)
{
    const QStringList names = QDir(dir).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!allowed.contains(name)) {
            std::fprintf(stderr, "unexpected entry %s in %s\n", qPrintable(name), qPrintable(dir));
            Require(false, "nothing appears outside the log root");
        }
    }
}

namespace {

// The paths of the regular files behind the process's descriptors.
QSet<QString> OpenFiles()
{
    QSet<QString> open;
    const QString fdDir = QStringLiteral("/proc/self/fd");
    for (const QString& fd : QDir(fdDir).entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(fdDir + QLatin1Char('/') + fd).symLinkTarget();
        if (!target.isEmpty())
            open.insert(target);
    }
    return open;
}

} // namespace

int OpenDescriptorCount()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

void RemoveClosedFiles(const QString& dir)
{
    const QSet<QString> open = OpenFiles();
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // /proc gives resolved paths, hence the canonical path here. An open file must stay, or
        // its later records would go to an unlinked file.
        if (!open.contains(QFileInfo(path).canonicalFilePath()))
            QFile::remove(path);
    }
}

QByteArray StoredUtf8(const char* sz)
{
    // Bytes that are not UTF-8 become U+FFFD in the QString: 0xFF comes out as EF BF BD.
    return QString::fromUtf8(sz).toUtf8();
}

void RequireLocalIPAnswer(const std::function<int(char*, int)>& getLocalIP, const QByteArray& ip,
    int nsize, bool nullBuffer)
{
    // A write beyond nsize changes a 'Z' in these extra bytes.
    const int guard = 8;
    QByteArray buf(qMax(nsize, 0) + guard, 'Z');
    const int rc = getLocalIP(nullBuffer ? nullptr : buf.data(), nsize);
    int expected = 1;
    if (nsize <= 0)
        expected = -1;
    else if (nullBuffer)
        expected = -2;
    else if (ip.isEmpty())
        expected = 0;
    else if (ip.size() >= nsize)
        expected = -3;
    Require(rc == expected, "GetLocalIPFromIni result");
    if (rc == 1) {
        Require(buf.left(ip.size()) == ip && buf[ip.size()] == '\0', "the address copied");
        Require(buf.mid(ip.size() + 1) == QByteArray(buf.size() - ip.size() - 1, 'Z'),
            "nothing written after the address");
    } else {
        Require(buf == QByteArray(buf.size(), 'Z'), "the buffer untouched");
    }
}

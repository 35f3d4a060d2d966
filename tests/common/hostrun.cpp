/*
 * Runs a host executable as a child process in a prepared tree and sorts its output into a
 * HostResult. The constructor makes the directories and sets a first clock, so a run can follow at
 * once. Tree, clock file and environment belong to the object and carry over from one run to the
 * next. The script goes in whole through standard input, and the output is sorted only after the
 * wait.
 */
#include "hostrun.h"

#include "fakeclock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

// Members are initialised in the order the class declares them, so m_clockFile must stay ahead of
// m_env, which is built from it.
HostRun::HostRun(const QString& root)
    : m_root(root)
    , m_clockFile(root + QStringLiteral("/clock.txt"))
    , m_env(FakeClockEnvironment(m_clockFile))
{
    QDir().mkpath(appDir());
    QDir().mkpath(workDir());
    setClock(QStringLiteral("2024-03-05 09:05:03.007"));
}

void HostRun::setClock(const QString& dateTime)
{
    SetFakeClock(m_clockFile, dateTime);
}

namespace {

// "NAME rc=..." into result->steps. A name given twice is the script's
// mistake, and its result says so rather than being either command's.
void AddStep(HostResult* result, const QString& line)
{
    const int blank = line.indexOf(QLatin1Char(' '));
    // Text with no blank, or with one at its start, has no name to file it under; it then shows up
    // in lines only.
    if (blank <= 0)
        return;
    const QString name = line.left(blank);
    result->steps.insert(name, result->steps.contains(name) ? QStringLiteral("step named twice")
                                                            : line.mid(blank + 1));
}

} // namespace

HostResult HostRun::run(Load load, const QStringList& script, int timeoutMs)
{
    const QString source = load == Load::BeforeApp ? QStringLiteral(RVQLOG_TESTHOST_LINKED)
                                                   : QStringLiteral(RVQLOG_TESTHOST_LOADED);
    const QString host = appDir() + QLatin1Char('/') + QFileInfo(source).fileName();
    // A further run in the same tree finds its host already there and uses that copy.
    if (!QFile::exists(host))
        QFile::copy(source, host);

    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(workDir());
    QStringList args;
    if (load == Load::AfterApp)
        args << QStringLiteral(RVQLOG_LIBRARY_FILE);
    process.start(host, args);
    HostResult result;
    if (!process.waitForStarted()) {
        result.stderrText = QStringLiteral("host did not start");
        return result;
    }
    QByteArray input;
    for (const QString& line : script)
        input += line.toUtf8() + '\n';
    process.write(input);
    // Gives the host end of input after the last line; one that reads to the end would otherwise
    // wait until the timeout.
    process.closeWriteChannel();
    process.waitForFinished(timeoutMs);
    RemoveFakeClockLeftovers();
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.stderrText = QString::fromUtf8(process.readAllStandardError());
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // The newline after the last line makes split() yield an empty piece, which is skipped like
    // any blank line.
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        result.lines << line;
        if (line.startsWith(QLatin1String("rc=")))
            result.results << line;
        else if (line.startsWith(QLatin1String("step=")))
            AddStep(&result, line.mid(5));
        else if (line.startsWith(QLatin1String("diag:")))
            result.diagnostics << line.mid(5);
    }
    return result;
}

QString Cmd(const QStringList& fields)
{
    return fields.join(QLatin1Char('\t'));
}

QString NamedCmd(const QString& name, const QStringList& fields)
{
    // Name "A" with the fields "clock" and "x" gives step=A, clock and x, joined by TABs.
    return Cmd(QStringList(QStringLiteral("step=") + name) + fields);
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QList<QByteArray> CrLfLines(const QByteArray& content)
{
    QList<QByteArray> lines;
    int start = 0;
    while (start < content.size()) {
        const int end = content.indexOf("\r\n", start);
        // A tail without CR LF is kept as it is: "a\r\nb" gives "a\r\n" and "b", so the pieces
        // joined together are the content again.
        if (end < 0) {
            lines << content.mid(start);
            break;
        }
        lines << content.mid(start, end + 2 - start);
        start = end + 2;
    }
    return lines;
}

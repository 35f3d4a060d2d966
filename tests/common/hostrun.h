// Runs the test host in a temporary tree under a clock the test sets.
#ifndef RVQLOG_TESTS_HOSTRUN_H
#define RVQLOG_TESTS_HOSTRUN_H

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// How the host meets the library.
enum class Load {
    // Linked at build time: loaded before main(), no application object
    // yet, so the base directory starts empty.
    BeforeApp,
    // Opened by path after the QCoreApplication exists: the base directory
    // is the host's own folder.
    AfterApp,
};

struct HostResult {
    int exitCode = -1;
    bool crashed = false;
    QStringList lines;       // everything the host printed, in order
    QStringList results;     // the "rc=..." lines of commands without a name
    QMap<QString, QString> steps; // a named command's result ("rc=..."), by name
    QStringList diagnostics; // the library's messages, without "diag:"
    QString stderrText;

    // The result of the command named name (see NamedCmd), null if it gave none.
    QString step(const QString& name) const { return steps.value(name); }
};

// One scenario: a host copied into <root>/app (so that its application
// directory lies in the temporary tree), started in <root>/cwd, with
// libfaketime freezing the clock at the time the script last set.
class HostRun {
public:
    // root: an existing, empty directory owned by the test.
    explicit HostRun(const QString& root);

    QString root() const { return m_root; }
    QString appDir() const { return m_root + QStringLiteral("/app"); }
    QString workDir() const { return m_root + QStringLiteral("/cwd"); }

    // Freezes the clock of the next run at "yyyy-MM-dd hh:mm:ss.zzz".
    void setClock(const QString& dateTime);
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }

    // Runs the script (lines of TAB-separated fields, see testhost.cpp).
    HostResult run(Load load, const QStringList& script, int timeoutMs = 60000);

private:
    QString m_root;
    QString m_clockFile;
    QProcessEnvironment m_env;
};

// One line of the host's script from its fields.
QString Cmd(const QStringList& fields);
// The same, the command named name (no blanks): its result goes into
// HostResult::steps under that name.
QString NamedCmd(const QString& name, const QStringList& fields);

// Whole file contents, or a null array when the file cannot be read.
QByteArray ReadFile(const QString& path);

// Splits file contents into lines ending in CR LF (the CR LF kept).
QList<QByteArray> CrLfLines(const QByteArray& content);

#endif // RVQLOG_TESTS_HOSTRUN_H

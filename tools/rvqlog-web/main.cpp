// rvqlog-web: the fleet page, a small web service over the fleet store
// that the machines' "rvqlog ship" fills.
//
//   rvqlog-web --db "dbname=rvqlog user=rvqlog_web" [--listen 127.0.0.1:8080]
//              [--token-file FILE]
#include "access.h"
#include "fleetapi.h"
#include "store.h"
#include "webserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace {

// kUsage covers a bad option, address or token, even an unreadable token file; kFailed covers a
// store or a server that will not start.
enum ExitCode { kStopped = 0, kFailed = 1, kUsage = 2 };

const char kTokenVariable[] = "RVQLOG_WEB_TOKEN";
// Given both to the server as its threads and to the store as its connection limit, so that
// threads running one query each need not wait in Store::Borrow().
constexpr int kThreads = 4;

int Fail(int code, const QString& message)
{
    std::fprintf(stderr, "rvqlog-web: %s\n", qPrintable(message));
    return code;
}

// The token from FILE, else from the environment (which is then cleared,
// so that nothing started later inherits it); empty when neither has one.
bool ReadToken(const QString& file, QByteArray& token, QString& error)
{
    QByteArray text;
    if (!file.isEmpty()) {
        QFile tokenFile(file);
        if (!tokenFile.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the token file %1: %2").arg(file, tokenFile.errorString());
            return false;
        }
        text = tokenFile.read(4096);
    } else if (const char* value = std::getenv(kTokenVariable)) {
        // The assignment copies the bytes, which has to happen before unsetenv(), since VALUE
        // points into the environment.
        text = value;
        unsetenv(kTokenVariable);
    } else {
        // No token is not an error here; main() decides later whether the listen address can do
        // without one.
        return true;
    }
    const std::optional<QByteArray> parsed = ParseToken(text);
    if (!parsed) {
        error = QStringLiteral("the token must be one line of 16 to 512 visible ASCII characters");
        return false;
    }
    token = *parsed;
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("rvqlog-web"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RVQLOG_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The fleet page: search every machine's records in the fleet store and see the errors over time.\n"
        "A token, when one is set, is read from --token-file or the environment variable RVQLOG_WEB_TOKEN;\n"
        "listening on an address other than loopback needs one."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption db(QStringLiteral("db"),
                                QStringLiteral("libpq connection string of a member of rvqlog_reader."),
                                QStringLiteral("CONNINFO"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address and port to listen on (default 127.0.0.1:8080)."),
                                    QStringLiteral("ADDRESS:PORT"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption tokenFile(QStringLiteral("token-file"),
                                       QStringLiteral("File whose one line is the token every request must carry."),
                                       QStringLiteral("FILE"));
    parser.addOptions({db, listen, tokenFile});
    // parse() only reports, unlike process(), so a bad option ends with kUsage here. Help and
    // version then have to be handled by hand; showHelp() and showVersion() end the process.
    if (!parser.parse(QCoreApplication::arguments()))
        return Fail(kUsage, parser.errorText());
    if (parser.isSet(help))
        parser.showHelp(kStopped);
    if (parser.isSet(version))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return Fail(kUsage, QStringLiteral("unexpected argument %1 (see --help)").arg(parser.positionalArguments()[0]));
    if (!parser.isSet(db))
        return Fail(kUsage, QStringLiteral("--db CONNINFO is needed (see --help)"));

    WebServerSettings settings;
    settings.threads = kThreads;
    const std::optional<ListenAddress> address = ParseListenAddress(parser.value(listen).toLatin1());
    if (!address)
        return Fail(kUsage, QStringLiteral("--listen: not an address and port such as 127.0.0.1:8080 or [::1]:8080: %1")
                                .arg(parser.value(listen)));
    settings.listen = *address;
    QString error;
    if (!ReadToken(parser.value(tokenFile), settings.token, error))
        return Fail(kUsage, error);
    if (!settings.listen.loopback && settings.token.isEmpty())
        return Fail(kUsage, QStringLiteral("listening on %1, which is not loopback, needs a token "
                                           "(--token-file FILE or %2)")
                                .arg(QString::fromLatin1(settings.listen.host), QLatin1String(kTokenVariable)));

    // Opens nothing yet. CheckReaderRole() makes the first connection, so a wrong connection
    // string or role stops the program before it listens, and the connection stays in the pool for
    // later queries.
    Store store(parser.value(db).toUtf8(), kThreads);
    error = store.CheckReaderRole();
    if (!error.isEmpty())
        return Fail(kFailed, QStringLiteral("the store: %1").arg(error));

    // The server's threads inherit this mask: the signals that stop the
    // page come to the sigwait() below, not to one of them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Has to stay ahead of server.Start(): a thread with SIGTERM unblocked would let the signal's
    // default action end the process at once.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection whose other end has gone then fails with EPIPE instead of killing
    // the whole server.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared after the store and before the server, so that on return the server is destroyed
    // first, then the API, then the store.
    FleetApi api(store);
    WebServer server(settings, api);
    if (!server.Start(error))
        return Fail(kFailed, error);
    std::printf("rvqlog-web: listening on http://%s:%d/\n", settings.listen.host.constData(), server.Port());
    // When stdout is a pipe or a file it is fully buffered, and the line would otherwise not
    // appear until exit.
    std::fflush(stdout);

    int signal = 0;
    // The main thread runs no Qt event loop: it sleeps here until SIGINT or SIGTERM arrives, and
    // the return then runs the destructors.
    sigwait(&stopSignals, &signal);
    return kStopped;
}

/*
 * Serves the page and its API through libmicrohttpd, whose threads call HandleRequest. That
 * gathers a request's body over several calls in an Upload hung on the request's state pointer,
 * lets WebServer::Answer decide on the reply, and sends it with the security headers; RequestDone
 * frees the Upload. Answer settles host, login, method and token, in that order, before it gives
 * out any page file or API answer. Several threads may be in Answer at once, so whatever it
 * reaches, FleetApi included, must bear concurrent calls.
 */
#include "webserver.h"

#include <QDateTime>
#include <QFile>

#include <microhttpd.h>

#include <cstring>

namespace {

// No script, style, image or connection from anywhere but this server,
// no inline script or style, no framing by other pages.
const char kContentSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

constexpr size_t kMaxBodyBytes = 4096;  // a login form; nothing else is posted

struct PageFile {
    const char* path;
    const char* resource;
    const char* contentType;
};
// A URL must equal one of these paths exactly, so no part of a URL is ever used as a file name.
// Names that start with ":/" are Qt resources, not files on disk.
const PageFile kPageFiles[] = {
    {"/", ":/page/index.html", "text/html; charset=utf-8"},
    {"/app.js", ":/page/app.js", "text/javascript; charset=utf-8"},
    {"/app.css", ":/page/app.css", "text/css; charset=utf-8"},
};

// A resource that cannot be opened gives an empty body and no error; the reply keeps the status
// its caller chose.
QByteArray Resource(const char* name)
{
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

HttpReply Page(int status, const char* resource, const char* contentType)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = Resource(resource);
    return reply;
}

// The login form, with one of the server's own fixed messages.
HttpReply LoginPage(int status, const char* message)
{
    HttpReply reply = Page(status, ":/page/login.html", "text/html; charset=utf-8");
    reply.body.replace("<!--message-->", message);
    return reply;
}

// An absent header and an empty one look alike to the callers.
QByteArray Header(MHD_Connection* connection, const char* name)
{
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? QByteArray(value) : QByteArray();
}

MHD_Result CollectArgument(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    // The value is null for a name without "=", as in "?q", and counts as empty. MHD_YES asks for
    // the next argument.
    static_cast<QueryArgs*>(cls)->append({QByteArray(key), QByteArray(value ? value : "")});
    return MHD_YES;
}

// The value of one field of an application/x-www-form-urlencoded body.
QByteArray FormField(const QByteArray& body, const QByteArray& name)
{
    for (QByteArray pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        if (equals < 0 || pair.left(equals) != name)
            continue;
        // Plus signs are replaced before percent signs are decoded: "a+b%2Bc" becomes "a b+c". The
        // other way round, the encoded plus would turn into a space too.
        return QByteArray::fromPercentEncoding(pair.mid(equals + 1).replace('+', ' '));
    }
    return QByteArray();
}

// Once set, tooLarge stays set. A later, smaller chunk may still be appended to body, but
// HandleRequest then answers 413 without looking at it.
struct Upload {
    QByteArray body;
    bool tooLarge = false;
};

MHD_Result SendReply(MHD_Connection* connection, const HttpReply& reply)
{
    // The body is copied because the reply object may be gone before libmicrohttpd has sent it.
    MHD_Response* response = MHD_create_response_from_buffer(size_t(reply.body.size()),
                                                              const_cast<char*>(reply.body.constData()),
                                                              MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    if (!reply.contentType.isEmpty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.constData());
    MHD_add_response_header(response, "Content-Security-Policy", kContentSecurityPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "Cross-Origin-Resource-Policy", "same-origin");
    // Records are not for caches along the way, nor for the browser's.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    for (const auto& header : reply.headers)
        MHD_add_response_header(response, header.first.constData(), header.second.constData());
    const MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    // Drops only this function's reference; a queued response is kept by libmicrohttpd until it is
    // sent.
    MHD_destroy_response(response);
    return queued;
}

MHD_Result HandleRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                         const char*, const char* uploadData, size_t* uploadSize, void** state)
{
    auto* server = static_cast<WebServer*>(cls);
    // The first call only announces the request; a body arrives in the
    // calls that follow, the last of which has none.
    if (!*state) {
        *state = new Upload;
        return MHD_YES;
    }
    auto* upload = static_cast<Upload*>(*state);
    if (*uploadSize > 0) {
        // 4000 bytes held and 96 more still fit, 97 more do not. Zeroing *uploadSize tells
        // libmicrohttpd that the chunk was consumed, even when it was dropped, and the refusal
        // waits for the call after the body.
        if (upload->body.size() + *uploadSize > kMaxBodyBytes)
            upload->tooLarge = true;
        else
            upload->body.append(uploadData, int(*uploadSize));
        *uploadSize = 0;
        return MHD_YES;
    }
    if (upload->tooLarge)
        return SendReply(connection, HttpReply::Error(413, QStringLiteral("the request's body is too large")));
    return SendReply(connection, server->Answer(connection, method, url, upload->body));
}

void RequestDone(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode)
{
    // This also runs for a request that broke off early. The pointer may be null then, which
    // delete accepts.
    delete static_cast<Upload*>(*state);
    *state = nullptr;
}

} // namespace

WebServer::WebServer(const WebServerSettings& settings, FleetApi& api) : m_settings(settings), m_api(api) {}

WebServer::~WebServer()
{
    // Stopping waits for the daemon's threads, so no callback still uses this object when its
    // members go. The pointer is null when Start was not called or failed.
    if (m_daemon)
        MHD_stop_daemon(m_daemon);
}

bool WebServer::Start(QString& error)
{
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
    if (m_settings.listen.ipv6)
        flags |= MHD_USE_IPv6;
    // The callback gets this object's address, so the object must stay in place while the daemon
    // runs. The port argument is unused because MHD_OPTION_SOCK_ADDR brings address and port. The
    // options are variadic: each value must have exactly the type its option expects, hence the
    // unsigned ones, and MHD_OPTION_END must close the list.
    m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &HandleRequest, this,
                                MHD_OPTION_SOCK_ADDR, &m_settings.listen.address,
                                MHD_OPTION_THREAD_POOL_SIZE, unsigned(m_settings.threads),
                                MHD_OPTION_CONNECTION_LIMIT, 256u,
                                MHD_OPTION_PER_IP_CONNECTION_LIMIT, 64u,
                                MHD_OPTION_CONNECTION_TIMEOUT, 60u,
                                MHD_OPTION_NOTIFY_COMPLETED, &RequestDone, nullptr,
                                MHD_OPTION_END);
    if (!m_daemon) {
        error = QStringLiteral("cannot listen on %1: %2")
                    .arg(QString::fromLatin1(m_settings.listen.host), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    m_nPort = info ? info->port : 0;
    // The names depend on the real port, which is known only once the daemon is bound.
    m_ayHostNames = LoopbackHostNames(m_settings.listen, m_nPort);
    return true;
}

// Without a token the Host header has to be one of the known names. A foreign site whose DNS name
// points to this machine still sends its own name there and is refused. With a token any Host
// passes, and Authorised decides.
bool WebServer::HostAllowed(MHD_Connection* connection) const
{
    return !m_settings.token.isEmpty() || m_ayHostNames.contains(Header(connection, MHD_HTTP_HEADER_HOST));
}

bool WebServer::Authorised(MHD_Connection* connection) const
{
    if (m_settings.token.isEmpty())
        return true;
    const QByteArray given = RequestToken(Header(connection, MHD_HTTP_HEADER_AUTHORIZATION),
                                          Header(connection, MHD_HTTP_HEADER_COOKIE));
    return SameToken(given, m_settings.token);
}

HttpReply WebServer::Login(MHD_Connection* connection, const QByteArray& body) const
{
    const QByteArray given = FormField(body, "token");
    // With no token set the form is refused outright, so that a missing field, which reads as
    // empty, is never compared with the empty setting.
    if (m_settings.token.isEmpty() || !SameToken(given, m_settings.token))
        return LoginPage(401, "That token is not the one this page takes.");
    HttpReply reply;
    // 303 makes the browser fetch "/" with GET, so a reload does not post the token again.
    reply.status = 303;
    reply.contentType = "text/plain; charset=utf-8";
    // A TLS proxy in front says so; the cookie then never travels in clear.
    const bool secure = Header(connection, "X-Forwarded-Proto") == "https";
    reply.headers = {{"Location", "/"}, {"Set-Cookie", TokenCookie(m_settings.token, secure)}};
    return reply;
}

HttpReply WebServer::Answer(MHD_Connection* connection, const QByteArray& method, const QByteArray& url,
                            const QByteArray& body)
{
    if (!HostAllowed(connection))
        return HttpReply::Error(403, QStringLiteral("this page answers only to its own address, such as %1")
                                         .arg(QString::fromLatin1(m_ayHostNames.value(0))));
    const bool reading = method == "GET" || method == "HEAD";
    // Comes before the method check, which refuses every other POST, and before the token check,
    // since whoever logs in has no cookie yet.
    if (method == "POST" && url == "/login")
        return Login(connection, body);
    if (!reading)
        return HttpReply::Error(405, QStringLiteral("only GET and HEAD are answered here"));
    if (!Authorised(connection)) {
        // Only the addresses a person opens get the form; a script or API address gets a plain 401
        // that is not mistaken for its content.
        if (url == "/" || url == "/login")
            return LoginPage(401, "");
        return HttpReply::Error(401, QStringLiteral("a token is needed: log in at / or send Authorization: Bearer"));
    }
    if (url.startsWith("/api/")) {
        QueryArgs args;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument, &args);
        // Drops the five characters of "/api/", so "/api/x" is passed on as "x".
        return m_api.Answer(url.mid(5), args, QDateTime::currentMSecsSinceEpoch());
    }
    if (url == "/favicon.ico") {
        // Browsers ask for it unbidden; there is none, and that is no error.
        HttpReply none;
        none.status = 204;
        return none;
    }
    for (const PageFile& file : kPageFiles) {
        if (url == file.path)
            return Page(200, file.resource, file.contentType);
    }
    return HttpReply::Error(404, QStringLiteral("nothing here"));
}

// Who may ask the page anything: pure checks on one request's address
// and headers, so that they can be tested without a server.
#ifndef RVQLOG_WEB_ACCESS_H
#define RVQLOG_WEB_ACCESS_H

#include <QByteArray>
#include <QByteArrayList>

#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

// An address to listen on: "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:80".
struct ListenAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    bool ipv6 = false;
    bool loopback = false;  // 127.0.0.0/8 or ::1
    QByteArray host;        // as written, brackets included for IPv6
};
// Nothing unless TEXT is a numeric IPv4 or bracketed IPv6 address and a
// port from 0 to 65535 (0: any free port).
std::optional<ListenAddress> ParseListenAddress(const QByteArray& text);

// The token as stored in a file or the environment: one line, its line
// break dropped. Nothing when it is shorter than 16 bytes or holds bytes
// that cannot stand in a header or cookie.
std::optional<QByteArray> ParseToken(const QByteArray& text);

// True when the two are the same, in a time that does not tell how much
// of them is.
bool SameToken(const QByteArray& given, const QByteArray& expected);

// The token a request carries: "Authorization: Bearer TOKEN", else the
// cookie rvqlog_token; empty when neither.
QByteArray RequestToken(const QByteArray& authorization, const QByteArray& cookie);

// The Set-Cookie value that carries TOKEN on the browser's later
// requests: not readable by scripts, not sent by other sites' pages, and
// with SECURE only over TLS.
QByteArray TokenCookie(const QByteArray& token, bool secure);

// The Host values a request without token may carry when the page listens
// on loopback at PORT: 127.0.0.1, localhost, [::1] and the listen
// address, each with the port. Any other name would be a foreign site's
// own name pointed at this machine (DNS rebinding).
QByteArrayList LoopbackHostNames(const ListenAddress& listen, int port);

#endif // RVQLOG_WEB_ACCESS_H

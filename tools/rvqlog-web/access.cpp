/*
 * Parses listen addresses, tokens and request headers from plain bytes, with no input or output
 * and no state kept between calls. The token functions depend on each other: ParseToken refuses
 * the bytes that would break a cookie header, TokenCookie writes the token unescaped under
 * kCookieName, and RequestToken looks for that same name. Loosening IsTokenByte would therefore
 * affect the other two.
 */
#include "access.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

constexpr int kMinTokenBytes = 16;
constexpr int kMaxTokenBytes = 512;
const char kCookieName[] = "rvqlog_token";

bool IsTokenByte(char c)
{
    // Visible ASCII but the separators of a cookie header.
    return c > ' ' && c < 127 && c != ';' && c != ',' && c != '"' && c != '\\';
}

} // namespace

std::optional<ListenAddress> ParseListenAddress(const QByteArray& text)
{
    // The last colon counts, since an IPv6 host has colons of its own: "[::1]:8080" splits into
    // "[::1]" and "8080".
    const int colon = text.lastIndexOf(':');
    if (colon <= 0)
        return std::nullopt;
    const QByteArray host = text.left(colon);
    const QByteArray portText = text.mid(colon + 1);
    bool ok = false;
    const int port = portText.toInt(&ok);
    // toInt takes a leading sign, so the text is checked too: "+80" and "-0" would otherwise pass
    // as 80 and 0.
    if (!ok || port < 0 || port > 65535 || portText.startsWith('+') || portText.startsWith('-'))
        return std::nullopt;

    ListenAddress listen;
    listen.host = host;
    if (host.startsWith('[') && host.endsWith(']')) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&listen.address);
        if (inet_pton(AF_INET6, host.mid(1, host.size() - 2).constData(), &in6->sin6_addr) != 1)
            return std::nullopt;
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(quint16(port));
        listen.length = sizeof(sockaddr_in6);
        listen.ipv6 = true;
        listen.loopback = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        return listen;
    }
    auto* in4 = reinterpret_cast<sockaddr_in*>(&listen.address);
    if (inet_pton(AF_INET, host.constData(), &in4->sin_addr) != 1)
        return std::nullopt;
    in4->sin_family = AF_INET;
    in4->sin_port = htons(quint16(port));
    listen.length = sizeof(sockaddr_in);
    listen.loopback = (ntohl(in4->sin_addr.s_addr) >> 24) == 127;
    return listen;
}

std::optional<QByteArray> ParseToken(const QByteArray& text)
{
    QByteArray token = text;
    // Line feed first, then carriage return, or the CR of a CR LF end would stay and be refused.
    if (token.endsWith('\n'))
        token.chop(1);
    if (token.endsWith('\r'))
        token.chop(1);
    if (token.size() < kMinTokenBytes || token.size() > kMaxTokenBytes)
        return std::nullopt;
    for (char c : token) {
        if (!IsTokenByte(c))
            return std::nullopt;
    }
    return token;
}

bool SameToken(const QByteArray& given, const QByteArray& expected)
{
    // Every byte of the expected token is compared whatever the given one
    // holds; only the length is told apart early, and it is not secret.
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < expected.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

QByteArray RequestToken(const QByteArray& authorization, const QByteArray& cookie)
{
    static const QByteArray bearer = "Bearer ";
    // A Bearer header settles the matter even with nothing after it; the cookie is not looked at
    // then.
    if (authorization.startsWith(bearer))
        return authorization.mid(bearer.size()).trimmed();
    for (const QByteArray& pair : cookie.split(';')) {
        const QByteArray trimmed = pair.trimmed();
        const int equals = trimmed.indexOf('=');
        if (equals > 0 && trimmed.left(equals) == kCookieName)
            return trimmed.mid(equals + 1);
    }
    return QByteArray();
}

QByteArray TokenCookie(const QByteArray& token, bool secure)
{
    QByteArray cookie = QByteArray(kCookieName) + '=' + token + "; Path=/; HttpOnly; SameSite=Strict";
    if (secure)
        cookie += "; Secure";
    return cookie;
}

QByteArrayList LoopbackHostNames(const ListenAddress& listen, int port)
{
    const QByteArray suffix = ':' + QByteArray::number(port);
    QByteArrayList names{"127.0.0.1" + suffix, "localhost" + suffix, "[::1]" + suffix};
    if (!names.contains(listen.host + suffix))
        names.append(listen.host + suffix);
    return names;
}

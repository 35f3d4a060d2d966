// The HTTP side of the page (libmicrohttpd): the page's files, the token
// check on every request, the security headers on every reply, and the
// questions handed to FleetApi.
#ifndef RVQLOG_WEB_WEBSERVER_H
#define RVQLOG_WEB_WEBSERVER_H

#include "access.h"
#include "fleetapi.h"

#include <QByteArray>
#include <QByteArrayList>

struct MHD_Daemon;
struct MHD_Connection;

struct WebServerSettings {
    ListenAddress listen;
    QByteArray token;  // empty: none asked (loopback only)
    int threads = 4;
};

class WebServer
{
public:
    WebServer(const WebServerSettings& settings, FleetApi& api);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Starts listening; false with ERROR set when it cannot.
    bool Start(QString& error);
    // The port listened on (the one chosen when the address named 0).
    int Port() const { return m_nPort; }

    // For libmicrohttpd's callback only.
    HttpReply Answer(MHD_Connection* connection, const QByteArray& method, const QByteArray& url,
                     const QByteArray& body);

private:
    bool Authorised(MHD_Connection* connection) const;
    bool HostAllowed(MHD_Connection* connection) const;
    HttpReply Login(MHD_Connection* connection, const QByteArray& body) const;

    const WebServerSettings m_settings;
    FleetApi& m_api;
    MHD_Daemon* m_daemon = nullptr;
    int m_nPort = 0;
    QByteArrayList m_ayHostNames;
};

#endif // RVQLOG_WEB_WEBSERVER_H

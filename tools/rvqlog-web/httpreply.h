// What the server sends back for one request.
#ifndef RVQLOG_WEB_HTTPREPLY_H
#define RVQLOG_WEB_HTTPREPLY_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

struct HttpReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // beyond the ones every reply has

    static HttpReply Json(int status, const QByteArray& body);
    // {"error": MESSAGE}
    static HttpReply Error(int status, const QString& message);
};

#endif // RVQLOG_WEB_HTTPREPLY_H

/*
 * Builds JSON replies; an error is one too, its message escaped by QJsonDocument, so that quotes
 * in it cannot break the body.
 */
#include "httpreply.h"

#include <QJsonDocument>
#include <QJsonObject>

HttpReply HttpReply::Json(int status, const QByteArray& body)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "application/json; charset=utf-8";
    reply.body = body;
    return reply;
}

HttpReply HttpReply::Error(int status, const QString& message)
{
    return Json(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact));
}

/*
 * Diverts Qt's messages into a list. Qt's handler is a plain function without a context argument,
 * so it finds the living object through gCapture.
 */
#include "messagecapture.h"

#include <QMutexLocker>

namespace {

MessageCapture* gCapture = nullptr;

} // namespace

MessageCapture::MessageCapture()
{
    // Set before the handler goes in, so that the first message already finds its object.
    gCapture = this;
    m_previous = qInstallMessageHandler(Collect);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    gCapture = nullptr;
}

void MessageCapture::Collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (!gCapture)
        return;
    QMutexLocker lock(&gCapture->m_mutex);
    gCapture->m_messages << message;
}

QStringList MessageCapture::Messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QStringList MessageCapture::WithLabel(const QString& label) const
{
    QStringList found;
    // Messages() returns a copy taken under the lock, so the search runs without holding it.
    for (const QString& message : Messages()) {
        if (message.startsWith(label))
            found << message;
    }
    return found;
}

void MessageCapture::Clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

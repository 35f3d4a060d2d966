// The Qt messages of this process, for tests that run the library's parts
// in-process and look at its diagnostics.
#ifndef RVQLOG_TESTS_MESSAGECAPTURE_H
#define RVQLOG_TESTS_MESSAGECAPTURE_H

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every Qt message while it lives, from any thread, instead of
// printing it; the handler before it comes back afterwards. One at a time.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    Q_DISABLE_COPY(MessageCapture)

    QStringList Messages() const;
    // The messages that begin with label ("文件打开失败："), in order.
    QStringList WithLabel(const QString& label) const;
    void Clear();

private:
    static void Collect(QtMsgType, const QMessageLogContext&, const QString& message);

    mutable QMutex m_mutex;
    QStringList m_messages;
    QtMessageHandler m_previous;
};

#endif // RVQLOG_TESTS_MESSAGECAPTURE_H

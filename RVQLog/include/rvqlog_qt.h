// rvqlog_qt.h - for Qt programs (Qt 5 and Qt 6): a C++ face over rvqlog.h
// and a Qt message handler that writes the program's qDebug(), qInfo(),
// qWarning(), qCritical() and qFatal() messages into a named log.
//
// Header-only: everything here is built into the host, on top of the seven
// C functions, and keeps no state inside the library.
//
//   QCoreApplication app(argc, argv);
//   rvqlog::InstallQtMessageHandler("App");
//   InitialAndLogPath("App", 0, "/opt/app");
//   rvqlog::Log log("App");
//   log.Operator(QStringLiteral("door opened"));
//   qWarning() << "sensor" << 3 << "silent";   // -> " ×错误：sensor 3 silent"
//
// A host that opens the library at run time (dlopen, QLibrary) hands over
// the WriteLog it looked up; then nothing here names the library's symbols.
#ifndef RVQLOG_QT_H
#define RVQLOG_QT_H

#include "rvqlog.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

namespace rvqlog {

// The type of WriteLog, for hosts that look it up at run time.
using WriteLogFunction = int (*)(const char* szLogName, int nLogType, const char* szLog);

// The text of a record in any form a Qt program holds text in, made
// NUL-terminated UTF-8 for the C interface. Text is cut at an embedded NUL.
// Lives only as an argument: it may point into the caller's string.
class Text {
public:
    Text(const char* sz) : m_sz(sz) {}
    Text(const std::string& str) : m_sz(str.c_str()) {}
    Text(const QByteArray& bytes) : m_sz(bytes.constData()) {}
    Text(const QString& str) : m_bytes(str.toUtf8()), m_sz(m_bytes.constData()) {}
    // A view need not end in NUL, so its bytes are copied.
    Text(std::string_view view)
        : m_bytes(view.data(), int(std::min<size_t>(view.size(), INT_MAX)))
        , m_sz(m_bytes.constData())
    {
    }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    const char* CStr() const { return m_sz; }

private:
    QByteArray m_bytes;
    const char* m_sz;
};

// A named log: one method per record type. It registers nothing; register
// the name with Initial, InitialEx or InitialAndLogPath first. Every method
// returns what WriteLog returns (1). Safe from any thread.
class Log {
public:
    explicit Log(const Text& name) : Log(name, &::WriteLog) {}
    Log(const Text& name, WriteLogFunction write)
        : m_name(name.CStr())
        , m_write(write)
    {
    }

    int All(const Text& text) const { return Write(ELT_Log_ALL, text); }
    int Debug(const Text& text) const { return Write(ELT_Log_Debug, text); }
    int Error(const Text& text) const { return Write(ELT_Log_Error, text); }
    int File(const Text& text) const { return Write(ELT_Log_File, text); }
    int Operator(const Text& text) const { return Write(ELT_Log_Operator, text); }
    int KeyDown(const Text& text) const { return Write(ELT_Log_KeyDown, text); }
    int Common(const Text& text) const { return Write(ELT_Log_Common, text); }
    int Write(int nLogType, const Text& text) const
    {
        return m_write(m_name.constData(), nLogType, text.CStr());
    }

    const QByteArray& Name() const { return m_name; }

private:
    QByteArray m_name;
    WriteLogFunction m_write;
};

// What the message handler adds to the message text.
enum QtMessageDetail {
    QtMessageText = 0,
    // "net: text" for a message of a category other than "default".
    QtMessageCategory = 1,
    // "text (main.cpp:42)" where Qt knows the place: in debug builds, or
    // with QT_MESSAGELOGCONTEXT defined in release builds.
    QtMessageSource = 2,
};

// The record type of a Qt message type: debug records stay behind the
// Debug switch of Debug.ini, info is a common record, and what Qt reports
// as wrong (warning, critical, fatal) goes to the error file as well.
inline int RecordTypeOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return ELT_Log_Debug;
    case QtInfoMsg:
        return ELT_Log_Common;
    default:
        return ELT_Log_Error;
    }
}

// The record text of a message: "fatal: " before a fatal one (the last
// line before the program aborts), then the category and the text, then
// the place.
inline QByteArray RecordTextOf(QtMsgType type, const QMessageLogContext& context,
                               const QString& msg, int nDetails)
{
    QByteArray text;
    if (type == QtFatalMsg)
        text += "fatal: ";
    if ((nDetails & QtMessageCategory) && context.category
        && std::strcmp(context.category, "default") != 0) {
        text += context.category;
        text += ": ";
    }
    text += msg.toUtf8();
    if ((nDetails & QtMessageSource) && context.file && context.file[0] != '\0') {
        text += " (";
        text += context.file;
        text += ':';
        text += QByteArray::number(context.line);
        text += ')';
    }
    return text;
}

namespace detail {

struct QtRoute {
    QByteArray name;
    WriteLogFunction write;
    int nDetails;
    bool bChain;
    std::atomic<QtMessageHandler> previous;
    // A route is never freed: a message on another thread may still be
    // reading the one a new installation replaced. Linked, they stay
    // reachable (no leak to report).
    QtRoute* replaced;
};

// One route for the whole program.
inline std::atomic<QtRoute*>& CurrentRoute()
{
    static std::atomic<QtRoute*> route{nullptr};
    return route;
}

// The message this thread is passing through the route, if any. A host
// handler installed between two installations chains to the route it
// replaced, and the route chains to that handler: the same message then
// comes back, and goes no further.
inline const QString*& MessageInRoute()
{
    static thread_local const QString* msg = nullptr;
    return msg;
}

inline void RouteQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    const QString*& inRoute = MessageInRoute();
    if (inRoute == &msg)
        return;
    QtRoute* route = CurrentRoute().load();
    if (!route)
        return;
    // Kept for the scope: a new message raised inside (the library's own
    // diagnostics, say) passes as usual, and the outer one is restored.
    struct InRoute {
        const QString*& slot;
        const QString* outer;
        ~InRoute() { slot = outer; }
    } const mark{inRoute, inRoute};
    inRoute = &msg;
    // The record first: after a fatal message's handler returns, Qt
    // aborts, and a previous handler may abort by itself. The record is
    // in its file when WriteLog returns.
    const QByteArray text = RecordTextOf(type, context, msg, route->nDetails);
    route->write(route->name.constData(), RecordTypeOf(type), text.constData());
    const QtMessageHandler previous = route->previous.load();
    if (route->bChain && previous)
        previous(type, context, msg);
}

} // namespace detail

// Sends every Qt message of the program, from any thread, to the log
// logName (register it as usual; messages before that are not written),
// as one record of the type RecordTypeOf gives, text as RecordTextOf
// makes it. With bChain the handler that was installed before (Qt's own
// prints to standard error) gets every message as well; a message on
// another thread at the very moment of the first installation may miss
// it. Installing again replaces the log and the options. Returns the
// handler that gets the messages chained.
inline QtMessageHandler InstallQtMessageHandler(const Text& logName, WriteLogFunction write,
                                                int nDetails = QtMessageText, bool bChain = true)
{
    auto* route =
        new detail::QtRoute{QByteArray(logName.CStr()), write, nDetails, bChain, {nullptr}, nullptr};
    detail::QtRoute* const old = detail::CurrentRoute().exchange(route);
    route->replaced = old; // read by no message
    QtMessageHandler previous = qInstallMessageHandler(detail::RouteQtMessage);
    // Installed twice in a row: the handler to chain is still the first one's.
    if (previous == detail::RouteQtMessage)
        previous = old ? old->previous.load() : nullptr;
    route->previous.store(previous);
    return previous;
}

inline QtMessageHandler InstallQtMessageHandler(const Text& logName, int nDetails = QtMessageText,
                                                bool bChain = true)
{
    return InstallQtMessageHandler(logName, &::WriteLog, nDetails, bChain);
}

} // namespace rvqlog

#endif // RVQLOG_QT_H

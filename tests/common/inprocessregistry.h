// InProcessRegistry: a registry of the test's own, as a host gets one, for
// the tests that link the library's objects. Its diagnostics are captured
// from its construction on; set the scoped fake clock before building it,
// since the registry reads the clock as it is built.
#ifndef RVQLOG_TESTS_INPROCESSREGISTRY_H
#define RVQLOG_TESTS_INPROCESSREGISTRY_H

#include "crvapp.h"
#include "messagecapture.h"

#include <QByteArray>
#include <QString>

#include <string_view>

struct InProcessRegistry {
    // base: the base directory known from the start, as for a library
    // opened after the application object, its Debug.ini read at once;
    // empty: none until a registration names one (a library linked to the
    // host, loaded before it).
    explicit InProcessRegistry(const QString& base)
        : app(base)
    {
    }

    // One record, as WriteLog hands it over.
    void Write(const char* name, int type, const QByteArray& text)
    {
        app.WriteLog(name, type, std::string_view(text.constData(), size_t(text.size())));
    }
    // What GetDebug gives.
    int Debug() const { return app.Current().m_nDebug; }

    MessageCapture diagnostics;
    CRVApp app;
};

#endif // RVQLOG_TESTS_INPROCESSREGISTRY_H

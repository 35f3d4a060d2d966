// InProcessLog: a log below a temporary base directory, on a registry of
// the test's own under the scoped fake clock, for the channel tests that
// need no fresh process. The clock starts at start, by default where a
// child host's does; ini, when given, is the base directory's Debug.ini
// before the registry reads it.
#ifndef RVQLOG_TESTS_INPROCESSLOG_H
#define RVQLOG_TESTS_INPROCESSLOG_H

#include "inprocessregistry.h"
#include "librarythreads.h"
#include "scopedfakeclock.h"
#include "testfiles.h"

#include <QTemporaryDir>

#include <optional>

struct InProcessLog {
    explicit InProcessLog(const QByteArray& ini = QByteArray(),
                          const QString& start = QStringLiteral("2024-03-05 09:05:03.007"))
        : clock(start)
    {
        if (!ini.isNull())
            PutDebugIni(base.path(), ini);
        registry.emplace(base.path());
    }

    QString root() const { return base.path() + QStringLiteral("/Log/"); }

    // A later run of the host: a fresh registry on the same tree.
    void Restart()
    {
        registry.reset();
        registry.emplace(base.path());
    }

    // Registers name in the mode of the settings (local unless Debug.ini
    // says otherwise), or in server mode; what the call gives.
    int Register(const QString& name = QStringLiteral("Main"))
    {
        return registry->app.Initial(name);
    }
    int RegisterServer(const QString& name = QStringLiteral("Main"))
    {
        return registry->app.InitialEx(name, 1, QString());
    }

    int Write(int type, const QByteArray& text, const QString& name = QStringLiteral("Main"))
    {
        const QByteArray log = name.toUtf8();
        return registry->app.WriteLog(log.constData(), type,
                                      std::string_view(text.constData(), size_t(text.size())));
    }

    // Waits for the caps walk a call asked for; true once none runs or
    // waits to run, so that its work is visible.
    bool WaitForUpkeep() const
    {
        return WaitUntil([this] { return !registry->app.IsUpkeepBusy(); });
    }

    // The library's messages that begin with label, in order.
    QStringList WithLabel(const QString& label) const
    {
        return registry->diagnostics.WithLabel(label);
    }

    QTemporaryDir base;
    ScopedFakeClock clock;
    std::optional<InProcessRegistry> registry;
};

#endif // RVQLOG_TESTS_INPROCESSLOG_H

/*
 * Replaces Qt's message output with a tally per label. Qt may call the handler from several
 * threads, so the handler and both queries take g_mutex around the shared map.
 */
#include "diagnostics.h"

#include <QString>
#include <QtGlobal>

#include <map>
#include <mutex>

namespace {

std::mutex g_mutex;
std::map<std::string, long> g_counts;

void Count(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // The label keeps its colon, so a lookup must include it: "配置项无效，未采用：LogMaxMB=-5" is counted
    // under "配置项无效，未采用：". A message without one is its own label.
    const int colon = message.indexOf(QChar(0xFF1A));
    const std::string label = (colon < 0 ? message : message.left(colon + 1)).toStdString();
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_counts[label];
}

} // namespace

void CatchDiagnostics()
{
    qInstallMessageHandler(Count);
}

std::string DiagnosticsSummary()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string out;
    for (const auto& [label, count] : g_counts)
        out += label + " ×" + std::to_string(count) + "\n";
    return out;
}

long DiagnosticsWith(const std::string& label)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_counts.find(label);
    return it == g_counts.end() ? 0 : it->second;
}

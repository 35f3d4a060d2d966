#include "disk/treemodes.h"

#include "runtime/diagnostics.h"
#include "rvqlog_p.h"

#include <QByteArray>
#include <QList>

namespace {

// An octal mode within limit, or -1.
int OctalMode(const QByteArray& text, int limit)
{
    if (text.isEmpty() || text.size() > 5)
        return -1;
    int mode = 0;
    for (char c : text) {
        if (c < '0' || c > '7')
            return -1;
        mode = mode * 8 + (c - '0');
    }
    return (mode & ~limit) == 0 ? mode : -1;
}

TreeModes ModesFrom(const QByteArray& value)
{
    const TreeModes shared = {0777, 0666, true};
    if (value.isEmpty())
        return shared;
    const QList<QByteArray> parts = value.split(',');
    const int dirMode = parts.size() <= 2 ? OctalMode(parts.at(0), 01777) : -1;
    const int fileMode = parts.size() == 2 ? OctalMode(parts.at(1), 0666) : dirMode & 0666;
    // The owner must be able to enter, list and add to every directory and
    // to write every file: a tree it cannot use loses every record.
    const bool usable = dirMode >= 0 && (dirMode & 0700) == 0700 && fileMode >= 0
        && (fileMode & 0600) == 0600;
    if (!usable) {
        Diagnose("目录树权限无效：", QString::fromLocal8Bit(value));
        return {0777, 0666, false};
    }
    return {mode_t(dirMode), mode_t(fileMode), false};
}

} // namespace

const TreeModes& GetTreeModes()
{
    static const TreeModes modes = ModesFrom(qgetenv("RVQLOG_TREE_MODE"));
    return modes;
}

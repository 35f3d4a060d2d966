#include "disk/diskpaths.h"

#include "runtime/diagnostics.h"
#include "disk/treemodes.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// Anything at the path counts, a plain file too; a trailing "/" is not
// allowed to turn a plain file into "nothing".
bool ExistsAt(const QString& strPath)
{
    QByteArray path = QFile::encodeName(strPath);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    struct stat st;
    return ::stat(path.constData(), &st) == 0;
}

} // namespace

bool HasReachedAt(const QString& strPath, qint64 nLimit)
{
    struct stat st;
    return ::stat(QFile::encodeName(strPath).constData(), &st) == 0 && st.st_size >= nLimit;
}

bool CreateDir(const QString& strDir)
{
    if (!ExistsAt(strDir)) {
        // The result is not looked at: a creator racing us counts as success.
        ::mkdir(QFile::encodeName(strDir).constData(), GetTreeModes().dirMode);
    }
    if (ExistsAt(strDir))
        return true;
    Diagnose("文件夹创建失败：", strDir);
    return false;
}

// What the library asks of the disk by path: whether something is there,
// a file's size, one directory made.
#ifndef RVQLOG_DISKPATHS_H
#define RVQLOG_DISKPATHS_H

#include <QString>

// True when a file at strPath holds at least nLimit bytes.
bool HasReachedAt(const QString& strPath, qint64 nLimit);

// Makes the one directory strDir (mode: GetTreeModes) if nothing exists
// there. True when something exists at strDir afterwards; otherwise reports
// "文件夹创建失败：" followed by the path.
bool CreateDir(const QString& strDir);

#endif // RVQLOG_DISKPATHS_H

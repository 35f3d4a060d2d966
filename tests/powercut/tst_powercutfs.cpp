// The power-cut file system itself: after a cut, the tree holds exactly
// what was synced. Each row runs a few file operations on a fresh mount,
// cuts, and compares the whole tree left (names and bytes).
#include "powercutmount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// Without O_CREAT in flags a missing file is a failure, not a new file. A short write fails too.
// Nothing is synced here, so the bytes count as unsynced until a later step.
bool Append(const QString& path, const QByteArray& bytes, int flags = 0)
{
    const int fd = ::open(Native(path).constData(), O_WRONLY | O_APPEND | flags, 0644);
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Opened read-only because a directory cannot be opened for writing, and a read-only descriptor is
// enough for both sync calls.
bool SyncPath(const QString& path, bool data)
{
    const int fd = ::open(Native(path).constData(), O_RDONLY);
    const bool ok = fd >= 0 && (data ? ::fdatasync(fd) : ::fsync(fd)) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// One step of a row: "append F TEXT", "create F TEXT", "datasync F",
// "fsync F" (a directory too), "rename F G", "mkdir D", "unlink F",
// "writeback".
bool Step(PowerCutMount& fs, const QString& step)
{
    // Words are split at single spaces, so TEXT cannot hold one. value() gives an empty string for
    // a word left out, where an index would be out of range.
    const QStringList w = step.split(QLatin1Char(' '));
    const QString root = fs.MountPoint() + QLatin1Char('/');
    // "." is the top directory of the mount, whose sync is what makes the names a, b, d and k
    // themselves last.
    const QString a = w.value(1) == QLatin1String(".") ? fs.MountPoint() : root + w.value(1);
    const QString& op = w[0];
    if (op == QLatin1String("append"))
        return Append(a, w.value(2).toUtf8());
    // O_EXCL makes the step fail on a name that exists, so a row cannot append to an old file by
    // mistake.
    if (op == QLatin1String("create"))
        return Append(a, w.value(2).toUtf8(), O_CREAT | O_EXCL);
    if (op == QLatin1String("datasync") || op == QLatin1String("fsync"))
        return SyncPath(a, op == QLatin1String("datasync"));
    if (op == QLatin1String("rename"))
        return ::rename(Native(a).constData(), Native(root + w.value(2)).constData()) == 0;
    if (op == QLatin1String("mkdir"))
        return ::mkdir(Native(a).constData(), 0755) == 0;
    if (op == QLatin1String("unlink"))
        return ::unlink(Native(a).constData()) == 0;
    if (op == QLatin1String("writeback"))
        return fs.WriteBack();
    // An unknown operation fails its row instead of being passed over.
    return false;
}

// "a=old;d/;d/f=x": every entry below dir, sorted, directories with "/".
QString TreeOf(const QString& dir)
{
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cuts off dir and the slash after it: with dir "/s/after" (8 characters), "/s/after/d/f"
        // becomes "d/f".
        const QString name = path.mid(dir.size() + 1);
        if (it.fileInfo().isDir()) {
            entries << name + QLatin1Char('/');
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            entries << name + QLatin1Char('=') + QString::fromUtf8(f.readAll());
        }
    }
    // The iterator promises no order, so sorting is what makes the result comparable with a fixed
    // string.
    entries.sort();
    return entries.join(QLatin1Char(';'));
}

} // namespace

class TestPowerCutFs : public QObject {
    Q_OBJECT

private slots:
    void cutKeepsWhatWasSynced_data();
    void cutKeepsWhatWasSynced();
    void passesThroughUntilTheCutThenFails();
};

void TestPowerCutFs::cutKeepsWhatWasSynced_data()
{
    // Every row starts from the file a holding "old" and the directory k,
    // both there at the mount.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("after");
    const QString start = QStringLiteral("a=old;k/");
    QTest::newRow("nothing done: what was there at the mount") << QString() << start;
    QTest::newRow("unsynced append vanishes") << "append a new" << start;
    QTest::newRow("synced append stays") << "append a new;datasync a" << "a=oldnew;k/";
    // The sync covers "oldx", 4 bytes; the later "y" lies beyond that length and is dropped.
    QTest::newRow("append after the sync is cut back to the synced length")
        << "append a x;fsync a;append a y" << "a=oldx;k/";
    // A file's name belongs to its directory, so syncing the file alone keeps bytes that no name
    // leads to.
    QTest::newRow("new file with its data synced, its directory not: gone")
        << "create b xyz;datasync b" << start;
    QTest::newRow("new file with data and directory synced: stays")
        << "create b xyz;datasync b;fsync ." << "a=old;b=xyz;k/";
    QTest::newRow("directory synced, data not: the file is there, empty")
        << "create b xyz;fsync ." << "a=old;b=;k/";
    QTest::newRow("unsynced rename undone") << "rename a c" << start;
    QTest::newRow("rename with its directory synced stays") << "rename a c;fsync ." << "c=old;k/";
    // A rename changes two directories. The sync of k keeps the new entry, while the top
    // directory, not synced, still has the old one, so the same file shows up under both names.
    QTest::newRow("rename into another directory, only the target synced: in both")
        << "rename a k/a;fsync k" << "a=old;k/;k/a=old";
    // Syncing d keeps its entry f, but d is itself an entry of the top directory, and without that
    // one the whole subtree is out of reach.
    QTest::newRow("new directory synced, its parent not: gone")
        << "mkdir d;create d/f x;datasync d/f;fsync d" << start;
    QTest::newRow("new directory and its parent synced: stays")
        << "mkdir d;create d/f x;datasync d/f;fsync d;fsync ." << "a=old;d/;d/f=x;k/";
    QTest::newRow("unsynced unlink undone") << "unlink a" << start;
    QTest::newRow("unlink with its directory synced stays") << "unlink a;fsync ." << "k/";
    // The write-back takes in a as "oldnew" along with b and d, none of them synced one by one;
    // "more" comes after it and is lost.
    QTest::newRow("write-back: everything as it was then")
        << "create b xyz;mkdir d;append a new;writeback;append a more" << "a=oldnew;b=xyz;d/;k/";
}

void TestPowerCutFs::cutKeepsWhatWasSynced()
{
    QFETCH(QString, steps);
    QFETCH(QString, after);
    QTemporaryDir tmp;
    // Made in the backing tree before the mount, so that a and k belong to the starting state and
    // need no sync. mkpath makes tree on the way to k.
    QVERIFY(QDir().mkpath(tmp.path() + QStringLiteral("/tree/k")));
    {
        // The inner scope closes the file, and so flushes "old" out of QFile's buffer, before the
        // file system is mounted over it.
        QFile a(tmp.path() + QStringLiteral("/tree/a"));
        QVERIFY(a.open(QIODevice::WriteOnly) && a.write("old") == 3);
    }
    PowerCutMount fs(tmp.path());
    QVERIFY2(fs.Mounted(), qPrintable(fs.Error()));
    // The row with no steps needs SkipEmptyParts: otherwise its empty string would give one empty
    // step, which Step() rejects.
    for (const QString& step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        QVERIFY2(Step(fs, step), qPrintable(step));
    QVERIFY(fs.Cut());
    // The whole tree is compared, so an entry that should have vanished fails the row just as a
    // missing one does.
    QCOMPARE(TreeOf(fs.After()), after);
}

void TestPowerCutFs::passesThroughUntilTheCutThenFails()
{
    QTemporaryDir tmp;
    PowerCutMount fs(tmp.path());
    QVERIFY2(fs.Mounted(), qPrintable(fs.Error()));
    const QString file = fs.MountPoint() + QStringLiteral("/f");
    QVERIFY(Append(file, "one", O_CREAT));
    QVERIFY(SyncPath(file, true));
    // The new name f needs this sync of its directory; with the data sync alone the file would be
    // gone after the cut.
    QVERIFY(SyncPath(fs.MountPoint(), false));
    // The bytes are in the backing tree at once, whatever was synced.
    QVERIFY(Append(file, "two"));
    QCOMPARE(TreeOf(fs.Backing()), QStringLiteral("f=onetwo"));
    // One file sync and one directory sync so far: the second append added bytes but no sync.
    QCOMPARE(fs.Report(), QByteArray("syncs=1 dirsyncs=1 cut=0"));
    QVERIFY(fs.Cut());
    // "two" had reached the backing tree but was never synced, so the cut takes it back to "one".
    QCOMPARE(TreeOf(fs.After()), QStringLiteral("f=one"));
    // A disk without power: nothing more is read or written.
    errno = 0;
    QCOMPARE(::open(Native(file).constData(), O_RDONLY), -1);
    QCOMPARE(errno, EIO);
    // The control file still answers after the cut, though opening f now fails. Only the cut flag
    // has changed.
    QCOMPARE(fs.Report(), QByteArray("syncs=1 dirsyncs=1 cut=1"));
}

QTEST_GUILESS_MAIN(TestPowerCutFs)
#include "tst_powercutfs.moc"

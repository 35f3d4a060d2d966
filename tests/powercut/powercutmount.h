// PowerCutMount: the power-cut file system mounted for one test.
#ifndef RVQLOG_TESTS_POWERCUTMOUNT_H
#define RVQLOG_TESTS_POWERCUTMOUNT_H

#include <QProcess>
#include <QString>

// Mounts powercutfs over <state>/tree at <state>/mnt (both made here) and
// unmounts it when destroyed. Mounted() is false, with Error() saying why,
// when it could not be mounted: a test fails on it, never skips (a machine
// without /dev/fuse cannot run these tests, and says so).
class PowerCutMount {
public:
    explicit PowerCutMount(const QString& state);
    ~PowerCutMount();
    PowerCutMount(const PowerCutMount&) = delete;
    PowerCutMount& operator=(const PowerCutMount&) = delete;

    bool Mounted() const { return m_bMounted; }
    QString Error() const { return m_strError; }
    QString MountPoint() const { return m_strState + QStringLiteral("/mnt"); }
    QString Backing() const { return m_strState + QStringLiteral("/tree"); }
    // The tree as the disk holds it after the cut.
    QString After() const { return m_strState + QStringLiteral("/after"); }

    // The power fails now; true once After() is made.
    bool Cut();
    // Everything counts as synced now (the kernel's own write-back).
    bool WriteBack();
    // The disk has nBytes left for files to grow by; -1: no limit.
    bool SetRoom(qint64 nBytes);
    // "syncs=N dirsyncs=M cut=0|1".
    QByteArray Report() const;
    void Unmount();

private:
    bool Command(const QByteArray& command);

    QString m_strState;
    QProcess m_fs;
    bool m_bMounted = false;
    QString m_strError;
};

#endif // RVQLOG_TESTS_POWERCUTMOUNT_H

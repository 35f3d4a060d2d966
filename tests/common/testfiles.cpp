/*
 * Builds the bytes that tests expect and the script fields they send, and writes, lists and
 * inspects files. Start lines and loss lines both go through Line, so the record layout is set in
 * one place. Clock texts are handled in two ways: Later shifts them as UTC, while LocalMSecs reads
 * them in the machine's own time zone.
 */
#include "testfiles.h"

#include "fakeclock.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

QByteArray Banner(const QByteArray& stamp)
{
    return stamp + "  " + QByteArray(88, '=') + "\r\n";
}

QByteArray Line(const QByteArray& stamp, const QByteArray& prefix, const QByteArray& text)
{
    return stamp + ' ' + prefix + text + "\r\n";
}

QByteArray EndedFragment(const QByteArray& line, int nBytes)
{
    // The ending replaces bytes rather than adding any: "abcdefgh" cut at 5 gives "abc\r\n", and
    // at 2 only "\r\n". Zero or less gives nothing.
    if (nBytes <= 1)
        return nBytes == 1 ? QByteArray("\n") : QByteArray();
    return line.left(nBytes - 2) + "\r\n";
}

QByteArray StartStamp()
{
    return "2024-03-05 09:05:03:007";
}

QByteArray StartBanner()
{
    return Banner(StartStamp());
}

QByteArray StartLine(const QByteArray& prefix, const QByteArray& text)
{
    return Line(StartStamp(), prefix, text);
}

QByteArray StampAt(const QString& clock)
{
    QByteArray stamp = clock.toUtf8();
    // Index 19 is the point before the milliseconds: 10 characters of date, a blank and 8 of time
    // come first. The text must be at least that long.
    stamp[19] = ':';
    return stamp;
}

QString Later(const QString& clock, qint64 ms)
{
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    QDateTime t = QDateTime::fromString(clock, format);
    // Keeps the digits and only changes the zone they count in, so no daylight-saving jump can
    // shift the sum. One millisecond after 23:59:59.999 is 00:00:00.000 of the next day.
    t.setTimeSpec(Qt::UTC);
    return t.addMSecs(ms).toString(format);
}

QString Clock(const QString& at)
{
    return Cmd({"clock", FakeTimeOf(at)});
}

QStringList AllDone(int calls)
{
    QStringList results;
    for (int i = 0; i < calls; ++i)
        results << QStringLiteral("rc=1");
    return results;
}

QStringList WithLabel(const HostResult& r, const QString& label)
{
    QStringList found;
    for (const QString& d : r.diagnostics) {
        if (d.startsWith(label))
            found << d;
    }
    return found;
}

bool PutFile(const QString& path, const QByteArray& content, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // The content goes in before the resize, so a smaller size cuts it and a larger one extends
    // it. Size 0 is a real request and empties the file; only a negative size leaves the length
    // alone.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size()
           && (size < 0 || f.resize(size));
}

bool PutDebugIni(const QString& dir, const QByteArray& content)
{
    return PutFile(dir + QStringLiteral("/Debug.ini"), content);
}

QStringList TreeOf(const QString& root, QDir::Filters kinds)
{
    QStringList entries;
    // The iterator descends into every directory, listed or not.
    QDirIterator it(root, kinds | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    // Directory order is not defined, so sorting is what lets two listings be compared.
    entries.sort();
    return entries;
}

QString ScriptBytes(const QByteArray& bytes)
{
    QString field;
    for (const char c : bytes) {
        const uchar u = uchar(c);
        // Control bytes must not go out raw, since a TAB or newline would split the field or the
        // line. The code is padded to two digits, so a TAB becomes \x09.
        if (u < 0x20 || u >= 0x7f || c == '\\')
            field += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else
            field += QLatin1Char(c);
    }
    return field;
}

void AddLoadRows()
{
    QTest::addColumn<int>("load");
    QTest::newRow("library loaded before the application object") << int(Load::BeforeApp);
    QTest::newRow("library loaded after the application object") << int(Load::AfterApp);
}

QString BaseDirFor(const HostRun& host, Load load)
{
    return load == Load::BeforeApp ? host.root() + QStringLiteral("/base") : host.appDir();
}

QByteArray LossLine(const QByteArray& stamp, int lost, const QByteArray& since)
{
    return Line(stamp, kErrorMark,
                "记录丢失：" + QByteArray::number(lost) + " 条，自 " + since + " 起");
}

int ModeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type but keeps the set-ID and sticky bits beside the nine rwx ones: st_mode
    // 0100644 gives 0644.
    return int(st.st_mode & 07777);
}

qint64 LocalMSecs(const QString& wallClock)
{
    const QDateTime local = QDateTime::fromString(wallClock, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    Q_ASSERT(local.isValid());
    return local.toMSecsSinceEpoch();
}

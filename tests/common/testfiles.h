// Expected bytes, clock settings and file helpers that many tests share.
#ifndef RVQLOG_TESTS_TESTFILES_H
#define RVQLOG_TESTS_TESTFILES_H

#include "fakeclock.h"
#include "hostrun.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The size at which a channel's file is full and the direct file log
// empties its file: 10 MiB.
const qint64 kFileLimit = 10485760;

// The prefixes of the record types, as the files hold them in UTF-8.
const QByteArray kUnmarked = "  ";
const QByteArray kDebugMark = " ~调试：";
const QByteArray kErrorMark = " ×错误：";
const QByteArray kOperatorMark = " √操作：";
const QByteArray kKeyMark = " *按键：";
const QByteArray kCommonMark = " +普通：";

// The banner that opens a dated file: stamp, two blanks, 88 "=", CR LF.
QByteArray Banner(const QByteArray& stamp);

// One record line: stamp, a blank, the type's prefix, the text, CR LF.
QByteArray Line(const QByteArray& stamp, const QByteArray& prefix, const QByteArray& text);

// What a write of line cut after nBytes leaves in the file: those bytes
// with their last two made CR LF in place (one byte: LF), a line of its
// own that nothing written after it can join.
QByteArray EndedFragment(const QByteArray& line, int nBytes);

// Milliseconds since the epoch of a local wall-clock time
// "yyyy-MM-dd hh:mm:ss.zzz", for the pinned clock of an in-process log.
qint64 LocalMSecs(const QString& wallClock);

// The line that tells, before the next record written, that a channel lost
// records: error prefix, "记录丢失：N 条，自 SINCE 起".
QByteArray LossLine(const QByteArray& stamp, int lost, const QByteArray& since);

// The stamp of the clock a HostRun starts with (2024-03-05 09:05:03.007),
// and the banner and a record line at that time.
QByteArray StartStamp();
QByteArray StartBanner();
QByteArray StartLine(const QByteArray& prefix, const QByteArray& text);

// The stamp a clock setting gives: "2024-03-05 09:05:03.007" ->
// "2024-03-05 09:05:03:007".
QByteArray StampAt(const QString& clock);

// A clock setting ms milliseconds after another: fixed text, no real clock.
QString Later(const QString& clock, qint64 ms);

// The script line that moves the host's clock to at, as HostRun::setClock
// would set it.
QString Clock(const QString& at);

// The results of a run of calls that all give 1 (registration, writing).
QStringList AllDone(int calls);

// The host's diagnostics that start with label, in the order they came.
QStringList WithLabel(const HostResult& r, const QString& label);

// Writes content to path, making the directories above it first; with
// size >= 0 the file is then cut or grown (sparse) to size bytes. False
// when the file cannot be written.
bool PutFile(const QString& path, const QByteArray& content, qint64 size = -1);

// Writes dir/Debug.ini with exactly these bytes.
bool PutDebugIni(const QString& dir, const QByteArray& content);

// The permission bits of what is at path (links followed), or -1.
int ModeOf(const QString& path);

// The entries below root, at any depth, of the kinds given (hidden ones
// included), as sorted paths relative to it.
QStringList TreeOf(const QString& root, QDir::Filters kinds = QDir::AllEntries);

// Bytes as one field of the host's script: everything outside printable
// ASCII, and the escape character itself, as "\xHH".
QString ScriptBytes(const QByteArray& bytes);

// A _data table of the two ways the host meets the library: column "load"
// (an int holding a Load), one row each, named after it.
void AddLoadRows();

// The base directory a test gives the host: its own folder when the
// library comes after the application object; otherwise <root>/base,
// which the test names at registration (the linked host starts with none).
QString BaseDirFor(const HostRun& host, Load load);

#endif // RVQLOG_TESTS_TESTFILES_H

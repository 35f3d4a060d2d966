/*
 * Reads back the files below a base directory and holds them against what the workload says its
 * processes wrote. The walk comes first: each entry is given a role by its place and name, and
 * each line of a recognised file is parsed and compared with the text rebuilt from its process,
 * thread and sequence numbers. What the walk finds is kept in two tables, one with the kinds of
 * file each record was seen in, one with the stretch of records each thread has in each file. The
 * later passes look only at these tables and the workload, so they must follow the walk. A problem
 * is noted in the tally and the check goes on.
 */
#include "loadcheck.h"

#include "testfiles.h"
#include "stressload.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

namespace {

// Where a file's lines come from. The direct file log is a family of its
// own; every other family is one channel of one log.
enum Kind { Main, Debug, Error, Operator, File, KindCount };
// Indexed by Kind, so the order must follow the enum. The names become part of the keys of
// LoadTally::banners.
const char* const kKindNames[] = { "main", "debug", "error", "operator", "file" };

// Twenty slots per process: 0 to 15 for the writers, 16 and 17 for the direct file log threads, 18
// and 19 for the two records of each forked child.
constexpr int kThreads = stress::kThreadSlots;
constexpr int kMaxFaults = 20;

// The bytes expected between the stamp's separating space and the text. Types 0 and 3 have no
// label and get two spaces; CheckFile relies on that when it passes 3 for the direct file log.
QByteArray PrefixOf(int type)
{
    switch (type) {
    case 1:
        return " ~调试：";
    case 2:
        return " ×错误：";
    case 4:
        return " √操作：";
    case 5:
        return " *按键：";
    case 6:
        return " +普通：";
    default:
        return "  ";
    }
}

// A banner as it stands after the 23 bytes of the stamp, without its line end.
QByteArray Banner()
{
    return "  " + QByteArray(88, '=');
}

// A role left as constructed has known false, which makes CheckKnownFile report the entry. The log
// index -1 is not valid for stress::LogAt, so code that looks up the log tests for it first.
struct FileRole {
    int log = -1; // index of stress::LogAt, -1 for the direct file log
    Kind kind = Main;
    bool archive = false;
    QString date; // the date directory the file lies in, if any
    bool known = false;
};

// Everything in a directory, hidden entries included.
QFileInfoList Entries(const QString& dir)
{
    return QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// "yyyy-MM-dd hh:mm:ss:zzz": digits with "-", " " and ":" in place.
bool IsStamp(const QByteArray& s)
{
    // A 'd' stands for one digit and any other character for itself. Only the shape is tested, so
    // month 99 would pass; the fixed width is what lets CheckFile compare stamps as plain bytes.
    static const char shape[] = "dddd-dd-dd dd:dd:dd:ddd";
    if (s.size() != 23)
        return false;
    for (int i = 0; i < 23; ++i) {
        const bool ok = shape[i] == 'd' ? (s[i] >= '0' && s[i] <= '9') : s[i] == shape[i];
        if (!ok)
            return false;
    }
    return true;
}

// Recognises a file below the log root by its name, as the library names
// its files for local and server logs.
FileRole RoleOf(const QString& date, const QString& fileName, int logs)
{
    FileRole role;
    role.date = date;
    // The patterns are anchored at both ends, so "Local1" does not claim "Local10.log", and at
    // most one log fits a name. Names registered but never written to are not tried, so a file of
    // theirs is reported as unexpected.
    for (int i = 0; i < logs; ++i) {
        const stress::LogSpec log = stress::LogAt(i);
        const QString name = QRegularExpression::escape(QString::fromStdString(log.name));
        QRegularExpressionMatch m;
        // Error and operator files are accepted only directly in the log root, main and debug
        // files only in a date directory. "Local0_Error_101500.log" in the root gives Error with
        // archive set, from the non-empty second group.
        if (date.isEmpty()) {
            m = QRegularExpression(
                QStringLiteral("^%1_(Error|Operator)(_\\d{6}(?:_\\d{3})?)?\\.log$").arg(name))
                    .match(fileName);
            if (m.hasMatch()) {
                role.kind = m.captured(1) == QLatin1String("Error") ? Error : Operator;
                role.archive = !m.captured(2).isEmpty();
            }
        } else if (log.nServerLog == 0) {
            // "Local0.log" is the live main file, while "Local0_101500_Debug.log" is a debug
            // archive: the digits fill group 1 and the suffix group 2.
            m = QRegularExpression(QStringLiteral("^%1(_\\d{6}(?:_\\d{3})?)?(_Debug)?\\.log$").arg(name))
                    .match(fileName);
            if (m.hasMatch()) {
                role.archive = !m.captured(1).isEmpty();
                role.kind = m.captured(2).isEmpty() ? Main : Debug;
            }
        } else {
            // Here the six digits are mandatory and so say nothing about archiving; archive stays
            // false for these files.
            m = QRegularExpression(QStringLiteral("^%1_\\d{6}(?:_\\d{3})?(_Debug)?(_frist)?\\.log$").arg(name))
                    .match(fileName);
            if (m.hasMatch())
                role.kind = m.captured(1).isEmpty() ? Main : Debug;
        }
        if (m.hasMatch()) {
            role.log = i;
            role.known = true;
            return role;
        }
    }
    return role;
}

// Good for one Run: the tables and the tally are never reset, so a second walk would find each
// record already marked and report it as written twice.
class Checker {
public:
    Checker(const QString& base, const stress::Workload& workload)
        : m_base(base)
        , m_load(workload)
        , m_processes(workload.processes)
        , m_stride(workload.Stride())
        , m_seen(size_t(m_processes) * kThreads * size_t(m_stride), 0)
    {
    }

    LoadTally Run()
    {
        // Fills m_seen and m_runs, without which the next two passes would report every record
        // missing and see no overlap.
        WalkBase();
        CheckRunsBetweenFiles();
        CheckCompleteness();
        CheckCountsPerLogAndType();
        return m_tally;
    }

private:
    // One unbroken stretch of a thread's records inside one file.
    struct Stretch {
        int first;
        int last;
        QString file;
    };

    void Fault(const QString& what)
    {
        // The count goes on past kMaxFaults while the texts stop there, so a badly broken run does
        // not build up millions of messages.
        ++m_tally.faultCount;
        if (m_tally.faults.size() < kMaxFaults)
            m_tally.faults << what;
    }

    // The bits are stored in a uint8_t of m_seen, which has room for eight kinds; there are five
    // now.
    static int Bit(Kind kind) { return 1 << kind; }

    // "main+error" for the bits of Main and Error; "no file" for none.
    static QString KindList(int bits)
    {
        QStringList names;
        for (int k = 0; k < KindCount; ++k) {
            if (bits & (1 << k))
                names << QLatin1String(kKindNames[k]);
        }
        return names.isEmpty() ? QStringLiteral("no file") : names.join(QLatin1Char('+'));
    }

    // Rows of m_stride records, one row per thread slot, the slots of a process together. With a
    // stride of 100, process 1, thread 2, record 5 is at (1 * 20 + 2) * 100 + 5 = 2205. The caller
    // must have checked the ranges.
    size_t Index(int p, int t, int s) const
    {
        return (size_t(p) * kThreads + size_t(t)) * size_t(m_stride) + size_t(s);
    }

    // How many records thread slot t wrote.
    int RecordsOf(int t) const
    {
        if (t < stress::kWriterThreads)
            return m_load.records;
        if (t < stress::kForkSlot)
            return m_load.fileRecords;
        return m_load.forks;
    }

    // The direct file log slots are not contiguous: 16, 17 and 19, with the children's WriteLog
    // slot 18 between them.
    static bool IsFileSlot(int t)
    {
        return (t >= stress::kWriterThreads && t < stress::kForkSlot) || t == stress::kForkFileSlot;
    }

    // The exact set of files a record belongs in. Debug records are due in the debug file alone,
    // because the load's Debug.ini has MergeDebugLog=0; error and operator records are due twice,
    // in their own file and in the main one. Sequence number 9 is of type 9 % 7 = 2, so main and
    // error.
    int ExpectedBits(int t, int s) const
    {
        // The stride is the largest count of any slot, so a slot with fewer records has numbers at
        // the end of its row that nobody wrote.
        if (s >= RecordsOf(t))
            return 0;
        if (IsFileSlot(t))
            return Bit(File);
        switch (stress::TypeOf(s)) {
        case 1:
            return Bit(Debug);
        case 2:
            return Bit(Main) | Bit(Error);
        case 4:
            return Bit(Main) | Bit(Operator);
        default:
            return Bit(Main);
        }
    }

    void WalkBase()
    {
        for (const QFileInfo& e : Entries(m_base)) {
            if (e.fileName() == QLatin1String("Debug.ini") && e.isFile())
                continue;
            // Whatever is neither of the two directories nor Debug.ini is a fault, including a
            // Debug.ini.new that the host's rewriter did not get renamed.
            if (e.fileName() == QLatin1String("Log") && e.isDir())
                WalkLogRoot(e.filePath());
            else if (e.fileName() == QLatin1String("direct") && e.isDir())
                WalkDirect(e.filePath());
            else
                Fault(QStringLiteral("unexpected entry in the base directory: ") + e.fileName());
        }
    }

    void WalkDirect(const QString& dir)
    {
        for (const QFileInfo& e : Entries(dir)) {
            if (m_base + QLatin1Char('/') + QLatin1String(stress::kSharedFile) != e.filePath()) {
                Fault(
                    QStringLiteral("unexpected file beside the direct file log: ") + e.fileName());
                continue;
            }
            FileRole role;
            role.kind = File;
            role.known = true;
            CheckFile(e.filePath(), role);
        }
    }

    void WalkLogRoot(const QString& root)
    {
        static const QRegularExpression dateShape(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d$"));
        for (const QFileInfo& e : Entries(root)) {
            if (e.isDir() && dateShape.match(e.fileName()).hasMatch()) {
                for (const QFileInfo& f : Entries(e.filePath()))
                    CheckKnownFile(f, e.fileName());
            } else {
                CheckKnownFile(e, QString());
            }
        }
    }

    void CheckKnownFile(const QFileInfo& f, const QString& date)
    {
        // A directory or other non-file gets the default role and is reported, whatever its name.
        const FileRole role = f.isFile() ? RoleOf(date, f.fileName(), m_load.logs) : FileRole();
        if (!role.known) {
            Fault(QStringLiteral("unexpected entry in the log root: ") + f.filePath());
            return;
        }
        CheckFile(f.filePath(), role);
    }

    static QByteArray LogName(const FileRole& role)
    {
        if (role.log < 0)
            return QByteArray("file");
        return QByteArray::fromStdString(stress::LogAt(role.log).name);
    }

    QByteArray FamilyName(const FileRole& role) const
    {
        return LogName(role) + ' ' + kKindNames[role.kind];
    }

    void CheckFile(const QString& path, const FileRole& role)
    {
        const QByteArray content = ReadFile(path);
        ++m_tally.files;
        if (role.archive)
            ++m_tally.archives;
        // The 256 bytes leave room for the record that crosses the limit; the longest line of this
        // workload is well below that.
        if (content.size() > kFileLimit + 256)
            ++m_tally.filesOverLimit;
        const QByteArray family = FamilyName(role);
        const QByteArray logName = LogName(role);
        // The "|p" ends the name, so that "Local1" is not found in a record of "Local10".
        const QByteArray marker = logName + "|p";
        // The test of the index comes first because LogAt would read before its table with -1.
        const bool bannerAllowed = role.log >= 0 && stress::LogAt(role.log).nServerLog == 0
            && (role.kind == Main || role.kind == Debug);

        // Per thread of every process: the last sequence number seen in
        // this file, and where its stretch began.
        std::vector<int> first(size_t(m_processes) * kThreads, -1);
        std::vector<int> last(size_t(m_processes) * kThreads, -1);
        QByteArray previousStamp;
        int lineNo = 0;
        for (const QByteArray& line : CrLfLines(content)) {
            ++lineNo;
            ++m_tally.lines;
            const QString where = QStringLiteral("%1:%2: ").arg(path).arg(lineNo);
            // A line given up here or below is not marked, so its record can show up again as
            // missing in CheckCompleteness.
            if (!line.endsWith("\r\n")) {
                Fault(where + QStringLiteral("line without CR LF (torn): ")
                    + QString::fromUtf8(line.left(120)));
                continue;
            }
            const QByteArray body = line.left(line.size() - 2);
            const QByteArray stamp = body.left(23);
            if (!IsStamp(stamp) || body.contains('\r') || body.contains('\n')) {
                Fault(
                    where + QStringLiteral("malformed line: ") + QString::fromUtf8(body.left(120)));
                continue;
            }
            if (!role.date.isEmpty() && stamp.left(10) != role.date.toLatin1())
                Fault(where + QStringLiteral("stamp of another day than its directory"));
            // Going back in time is counted and not made a fault; what is tolerable is left to the
            // caller.
            if (!previousStamp.isEmpty() && stamp < previousStamp)
                ++m_tally.stampInversions;
            previousStamp = stamp;

            const QByteArray rest = body.mid(23);
            if (rest == Banner()) {
                m_tally.banners[QString::fromLatin1(family)] += 1;
                // Each process that opens the file marks its start; one
                // process does so at the top of its first file only.
                if (!bannerAllowed || (m_processes == 1 && lineNo != 1))
                    Fault(where + QStringLiteral("banner line where none belongs"));
                continue;
            }
            const int at = rest.indexOf(marker);
            int p = -1, t = -1, s = -1;
            // The range checks protect the indexing of first, last and m_seen. The scan itself is
            // lenient, accepting "t7" for "t07" or a missing last bar; the comparison with the
            // rebuilt payload catches such differences.
            if (at < 0
                || std::sscanf(rest.constData() + at + logName.size(), "|p%d|t%d|s%d|", &p, &t, &s)
                    != 3
                || p < 0 || p >= m_processes || t < 0 || t >= kThreads || s < 0 || s >= m_stride) {
                Fault(where + QStringLiteral("line of no record of this family: ")
                    + QString::fromUtf8(body.left(120)));
                continue;
            }
            // Outside main files the kind dictates the type, so a record of another type fails on
            // its prefix. In a main file the type comes from the number, so a debug record there
            // passes the comparison and is reported by CheckCompleteness instead.
            const int type = role.kind == File ? 3
                : role.kind == Debug           ? 1
                : role.kind == Error           ? 2
                : role.kind == Operator        ? 4
                                               : stress::TypeOf(s);
            const std::string payload = stress::Payload(logName.toStdString(), p, t, s);
            if (rest != " " + PrefixOf(type) + QByteArray(payload.data(), int(payload.size()))) {
                Fault(where + QStringLiteral("record not as written: ")
                    + QString::fromUtf8(body.left(120)));
                continue;
            }
            const size_t pt = size_t(p) * kThreads + size_t(t);
            // Gaps are normal, since a thread's records are spread over logs and kinds. The
            // initial -1 lets record 0 pass.
            if (s <= last[pt])
                Fault(where
                    + QStringLiteral("p%1 t%2 s%3 after s%4: out of order")
                          .arg(p)
                          .arg(t)
                          .arg(s)
                          .arg(last[pt]));
            if (first[pt] < 0)
                first[pt] = s;
            last[pt] = s;
            Mark(p, t, s, role.kind, where);
            // Error and operator files are left out because their records are in the main file too
            // and would count twice.
            if (role.kind == Main || role.kind == Debug) {
                const QString key
                    = QStringLiteral("%1 type %2").arg(QLatin1String(logName)).arg(type);
                m_tally.perLogAndType[key] += 1;
            }
        }
        for (size_t pt = 0; pt < first.size(); ++pt) {
            if (first[pt] >= 0)
                m_runs[std::make_tuple(family, int(pt))].push_back({ first[pt], last[pt], path });
        }
    }

    void Mark(int p, int t, int s, Kind kind, const QString& where)
    {
        uint8_t& seen = m_seen[Index(p, t, s)];
        if (seen & Bit(kind))
            Fault(where + QStringLiteral("p%1 t%2 s%3 written twice").arg(p).arg(t).arg(s));
        seen |= uint8_t(Bit(kind));
    }

    // Each thread's records of one channel are split between its files in
    // stretches that follow one another: no file holds a record from
    // before the end of an earlier file's stretch.
    void CheckRunsBetweenFiles()
    {
        // The number in the key is p * 20 + t, so "thread 27" in a message is thread 7 of process
        // 1.
        for (auto& entry : m_runs) {
            std::vector<Stretch>& runs = entry.second;
            std::sort(runs.begin(), runs.end(),
                [](const Stretch& a, const Stretch& b) { return a.first < b.first; });
            for (size_t i = 1; i < runs.size(); ++i) {
                // Stretches 0 to 40 and 41 to 90 pass, 0 to 40 and 35 to 90 do not. Comparing
                // neighbours is enough after the sort: if any two stretches overlap, at least one
                // neighbouring pair does.
                if (runs[i].first <= runs[i - 1].last) {
                    Fault(QStringLiteral("%1: the records of thread %2 overlap between %3 and %4")
                              .arg(QString::fromLatin1(std::get<0>(entry.first)))
                              .arg(std::get<1>(entry.first))
                              .arg(runs[i - 1].file, runs[i].file));
                }
            }
        }
    }

    void CheckCompleteness()
    {
        for (int p = 0; p < m_processes; ++p) {
            for (int t = 0; t < kThreads; ++t) {
                for (int s = 0; s < m_stride; ++s) {
                    const int expected = ExpectedBits(t, s);
                    if (expected == 0)
                        continue;
                    ++m_tally.records;
                    const int seen = m_seen[Index(p, t, s)];
                    // Equality is needed, not just the presence of the bits: a record in an
                    // additional kind of file is as wrong as one that is missing.
                    if (seen == expected)
                        ++m_tally.verified;
                    else
                        Fault(QStringLiteral("p%1 t%2 s%3: expected in %4, found in %5")
                                  .arg(p)
                                  .arg(t)
                                  .arg(s)
                                  .arg(KindList(expected), KindList(seen)));
                }
            }
        }
    }

    void CheckCountsPerLogAndType()
    {
        for (int t = 0; t < kThreads; ++t) {
            if (IsFileSlot(t))
                continue;
            for (int s = 0; s < RecordsOf(t); ++s) {
                const std::string log = stress::LogAt(stress::LogOf(t, s, m_load.logs)).name;
                const QString key = QStringLiteral("%1 type %2")
                                        .arg(QString::fromStdString(log))
                                        .arg(stress::TypeOf(s));
                // All processes write the same numbers to the same logs, so each record counts
                // once per process. Thread 1, record 8 of four logs goes to log (1 + 8 / 7) % 4 =
                // 2, adding to "Server0 type 1". The key must be spelled as in CheckFile.
                m_tally.expectedPerLogAndType[key] += m_processes;
            }
        }
    }

    const QString m_base;
    const stress::Workload m_load;
    // Declared before m_seen, whose size is computed from this and m_stride during construction;
    // members are initialised in the order of declaration.
    const int m_processes;
    const int m_stride;
    std::vector<uint8_t> m_seen; // per record: the Kind bits of the files it was found in
    std::map<std::tuple<QByteArray, int>, std::vector<Stretch>> m_runs;
    LoadTally m_tally;
};

} // namespace

LoadTally CheckLoad(const QString& base, const stress::Workload& workload)
{
    return Checker(base, workload).Run();
}

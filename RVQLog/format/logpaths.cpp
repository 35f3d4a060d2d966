/*
 * Joins log names, times, tags and counters into paths, and takes file names apart again. The path
 * builders concatenate, with a SecondNames keeping the text before and after the counter so that
 * one pair serves a whole run of tries. The readers work on a copy of the name and strip known
 * endings from right to left, the reverse of the order in which they were joined; what remains is
 * the log name. A name that itself ends like a suffix is therefore ambiguous: the daily file of a
 * log called "Main_091502" reads back as "Main" at 091502.
 */
#include "format/logpaths.h"

#include <QFile>

namespace {

// Plain literals: nothing here needs building or destroying, so the path
// builders work at any point of the library's life.
// The lengths are spelt out: QLatin1String's strlen is a constant
// expression for GCC but not for clang.
constexpr QLatin1String kLog(".log", 4);
constexpr QLatin1String kCompressedLog(".log.gz", 7);
constexpr QLatin1String kFirstLog("_frist.log", 10);
constexpr QLatin1Char kSep('_');
constexpr QLatin1String kDebugPart("_Debug", 6);
constexpr QLatin1String kFirstPart("_frist", 6);
constexpr int kTimeDigits = 6;
constexpr int kCounterDigits = 3;

// "_001" for 1, nothing for 0.
QString CounterPart(int nCounter)
{
    if (nCounter <= 0)
        return QString();
    // The padding widens but never cuts: 1000 would give "_1000", which TakeTimeAndCounter cannot
    // read back as a counter.
    return kSep + QString::number(nCounter).rightJustified(kCounterDigits, QLatin1Char('0'));
}

// Takes "_" and n ASCII digits off the end of stem, into *pDigits.
bool TakeDigits(QString& stem, int n, QString* pDigits)
{
    // The length test comes first because it keeps the index in range. For "Main_091502" and n =
    // 6, the separator is looked for at 11 - 6 - 1 = 4.
    if (stem.size() < n + 1 || stem.at(stem.size() - n - 1) != kSep)
        return false;
    const QString digits = stem.right(n);
    if (!isDigitStr(digits))
        return false;
    *pDigits = digits;
    stem.chop(n + 1);
    return true;
}

// Takes part off the end of stem if it ends with it.
bool TakePart(QString& stem, QLatin1String part)
{
    if (!stem.endsWith(part))
        return false;
    stem.chop(part.size());
    return true;
}

// ".log", or ".log.gz" of an archive that "rvqlog compress" compressed.
bool TakeLogSuffix(QString& stem, bool* pCompressed)
{
    *pCompressed = stem.endsWith(kCompressedLog);
    // Only ".gz" goes here (7 - 4 = 3 characters), so the ".log" left behind is taken the same way
    // for both kinds.
    if (*pCompressed)
        stem.chop(kCompressedLog.size() - kLog.size());
    return TakePart(stem, kLog);
}

// Takes "_hhmmss" or "_hhmmss_nnn" off the end of stem.
bool TakeTimeAndCounter(QString& stem, QString* pTime, int* pCounter)
{
    // Works on a copy because a counter counts only with a time before it: in "Main_001" the
    // digits come off rest, no time follows, and stem must still be whole for the second try.
    QString rest = stem;
    QString counter;
    if (TakeDigits(rest, kCounterDigits, &counter) && TakeDigits(rest, kTimeDigits, pTime)) {
        *pCounter = counter.toInt();
        stem = rest;
        return true;
    }
    *pCounter = 0;
    return TakeDigits(stem, kTimeDigits, pTime);
}


// A time-named file's parts; the name is what is left, maybe nothing.
std::optional<DayFileName> ReadTimedStem(QString stem)
{
    DayFileName file;
    // "_frist" is the outermost part, so it has to go before "_Debug" can be found at the end.
    file.first = TakePart(stem, kFirstPart);
    file.debug = TakePart(stem, kDebugPart);
    if (!TakeTimeAndCounter(stem, &file.time, &file.counter))
        return std::nullopt;
    file.name = stem;
    return file;
}

} // namespace

QString DateDirPath(const QString& strLogRoot, const QString& strDate)
{
    return strLogRoot + strDate + QLatin1Char('/');
}

QString DailyFilePath(const QString& strDateDir, const QString& strName, const QString& strTag)
{
    if (strTag.isEmpty())
        return strDateDir + strName + kLog;
    return strDateDir + strName + kSep + strTag + kLog;
}

QString TimedFilePath(const QString& strDateDir, const QString& strName, const QString& strTime,
                      const QString& strTag, bool bFirst, int nCounter)
{
    return TimedFileNames(strDateDir, strName, strTime, strTag, bFirst).At(nCounter);
}

QString RootFilePath(const QString& strLogRoot, const QString& strName, const QString& strKind,
                     const QString& strTime, int nCounter)
{
    // The channel's own file has no counter; nCounter is ignored here.
    if (strTime.isEmpty())
        return strLogRoot + strName + kSep + strKind + kLog;
    return RootArchiveNames(strLogRoot, strName, strKind, strTime).At(nCounter);
}

QString SecondNames::At(int nCounter) const
{
    return m_strHead + CounterPart(nCounter) + m_strTail;
}

SecondNames TimedFileNames(const QString& strDateDir, const QString& strName,
                           const QString& strTime, const QString& strTag, bool bFirst)
{
    QString tail = bFirst ? kFirstLog : kLog;
    // Put in front of the ending, so that tag "Debug" with bFirst gives "_Debug_frist.log".
    if (!strTag.isEmpty())
        tail.prepend(kSep + strTag);
    return SecondNames(strDateDir + strName + kSep + strTime, tail);
}

SecondNames RootArchiveNames(const QString& strLogRoot, const QString& strName,
                             const QString& strKind, const QString& strTime)
{
    return SecondNames(strLogRoot + strName + kSep + strKind + kSep + strTime, kLog);
}

bool NameMakesFiles(const QString& strName)
{
    // Measured in encoded bytes, not characters: at three bytes each in UTF-8, 76 Chinese
    // characters make 228 and just fit.
    return !strName.contains(QLatin1Char('/'))
        && QFile::encodeName(strName).size() <= gMaxLogNameBytes;
}


bool isDigitStr(const QString& src)
{
    for (const QChar c : src) {
        // A plain range test, since QChar::isDigit also accepts the digits of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool IsDate(const QString& strDate)
{
    // Must precede the at() calls, which need these positions to exist. Only the shape is tested,
    // so "2024-99-99" passes.
    if (strDate.size() != 10)
        return false;
    if (strDate.at(4) != QLatin1Char('-') || strDate.at(7) != QLatin1Char('-'))
        return false;
    return isDigitStr(strDate.left(4)) && isDigitStr(strDate.mid(5, 2))
        && isDigitStr(strDate.right(2));
}

std::optional<DayFileName> ReadDayFileName(const QString& strFileName)
{
    QString stem = strFileName;
    bool compressed = false;
    if (!TakeLogSuffix(stem, &compressed) || stem.isEmpty())
        return std::nullopt;
    std::optional<DayFileName> timed = ReadTimedStem(stem);
    // With no name left, the time itself is the name: "_091502.log" is the daily file of
    // "_091502". ReadTimedStem took its own copy, so stem is still uncut below.
    if (timed && !timed->name.isEmpty()) {
        timed->compressed = compressed;
        return timed;
    }
    DayFileName daily;
    daily.compressed = compressed;
    // The size test keeps the name from becoming empty: "_Debug.log" is the plain daily file of a
    // log named "_Debug".
    daily.debug = stem.size() > kDebugPart.size() && TakePart(stem, kDebugPart);
    daily.name = stem;
    return daily;
}

std::optional<DayFileName> ReadDayFileSuffix(const QString& strSuffix)
{
    QString stem = strSuffix;
    bool compressed = false;
    if (!TakeLogSuffix(stem, &compressed))
        return std::nullopt;
    DayFileName file;
    file.compressed = compressed;
    if (stem.isEmpty())
        return file;
    if (stem == kDebugPart) {
        file.debug = true;
        return file;
    }
    std::optional<DayFileName> timed = ReadTimedStem(stem);
    // The reverse of ReadDayFileName's test: anything left over means the suffix belongs to a
    // longer log name, as in "x_091502.log".
    if (timed && timed->name.isEmpty()) {
        timed->compressed = compressed;
        return timed;
    }
    return std::nullopt;
}

std::optional<RootFileName> ReadRootFileName(const QString& strFileName)
{
    QString stem = strFileName;
    RootFileName file;
    if (!TakeLogSuffix(stem, &file.compressed))
        return std::nullopt;
    // The result is not needed: without a time, stem stays whole, time empty and counter 0, which
    // describes the channel's own file.
    TakeTimeAndCounter(stem, &file.time, &file.counter);
    for (const char* kind : {"Error", "Operator"}) {
        const QString part = kSep + QLatin1String(kind);
        // Strictly longer, so "_Error.log", which has no log name, is refused.
        if (stem.size() > part.size() && stem.endsWith(part)) {
            file.name = stem.left(stem.size() - part.size());
            file.kind = QLatin1String(kind);
            return file;
        }
    }
    return std::nullopt;
}

bool IsRootArchiveName(const QString& strFileName)
{
    const std::optional<RootFileName> file = ReadRootFileName(strFileName);
    return file && !file->time.isEmpty();
}

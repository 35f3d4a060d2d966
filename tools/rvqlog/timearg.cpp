/*
 * Turns the time forms a user may type into stamp text that can be cut short after a whole field.
 * The absolute form is tried first, then the relative ones, which count from the caller's now; a
 * bare time of day gets today's date and goes back through the absolute check. A shortened stamp
 * stands for a span, and the span functions fill it up to its first or last millisecond.
 */
#include "timearg.h"

#include "records.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace {

const char kStampFormat[] = "yyyy-MM-dd hh:mm:ss:zzz";

// Seconds in one unit, by the unit's written forms; 0 for none.
qint64 SecondsPerUnit(const QString& strUnit)
{
    static const struct {
        const char* names[4];
        qint64 seconds;
    } units[] = {
        {{"s", "sec", "second", "seconds"}, 1},
        {{"m", "min", "minute", "minutes"}, 60},
        {{"h", "hour", "hours", nullptr}, 3600},
        {{"d", "day", "days", nullptr}, 86400},
        {{"w", "week", "weeks", nullptr}, 7 * 86400},
    };
    for (const auto& unit : units) {
        for (const char* name : unit.names) {
            if (name && strUnit == QLatin1String(name))
                return unit.seconds;
        }
    }
    return 0;
}

// A leading part of a stamp that ends after a whole field, with a real
// date and time of day in it.
bool ParseAbsolute(const QString& strTime, QByteArray& stamp)
{
    QByteArray t = strTime.toLatin1();
    if (t.size() > 10 && t[10] == 'T')
        t[10] = ' ';
    if (t.size() > 19 && t[19] == '.')
        t[19] = ':';
    // The lengths at which the date, hour, minute, second and millisecond fields end.
    const int n = t.size();
    if ((n != 10 && n != 13 && n != 16 && n != 19 && n != 23) || !IsStampPrefix(t.constData(), n))
        return false;
    if (!QDate::fromString(QString::fromLatin1(t.left(10)), QStringLiteral("yyyy-MM-dd")).isValid())
        return false;
    // The missing fields of the time of day are taken as zero to check it.
    const QByteArray time = t.mid(11) + QByteArray("00:00:00:000").mid(qMax(0, n - 11));
    // For "2024-03-05 09", n is 13: "09" takes the filler from index 2 on and is checked as
    // "09:00:00:000". A bare date has no time to check.
    if (n > 10 && !QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss:zzz")).isValid())
        return false;
    stamp = t;
    return true;
}

bool ParseRelative(const QString& strTime, const QDateTime& now, QByteArray& stamp)
{
    if (strTime == QLatin1String("now")) {
        stamp = now.toString(QLatin1String(kStampFormat)).toLatin1();
        return true;
    }
    static const struct {
        const char* word;
        int days;
    } days[] = {{"yesterday", -1}, {"today", 0}, {"tomorrow", 1}};
    for (const auto& d : days) {
        if (strTime == QLatin1String(d.word)) {
            // Only the date, so that the result still stands for the whole day.
            stamp = now.date().addDays(d.days).toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
            return true;
        }
    }
    static const QRegularExpression epoch(QStringLiteral("^@(\\d{1,12})(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch e = epoch.match(strTime);
    if (e.hasMatch()) {
        // The fraction is padded on the right: ".5" becomes "500", 500 ms, and a missing one gives
        // "00", 0 ms. Twelve digits of seconds times 1000 fit in 64 bits.
        const qint64 ms = e.captured(1).toLongLong() * 1000
            + (e.captured(2) + QStringLiteral("00")).left(3).toInt();
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, now.timeSpec());
        stamp = at.toString(QLatin1String(kStampFormat)).toLatin1();
        return true;
    }
    static const QRegularExpression timeOfDay(QStringLiteral("^\\d{2}:\\d{2}(?::\\d{2})?$"));
    if (timeOfDay.match(strTime).hasMatch()) // today at that time
        return ParseAbsolute(now.date().toString(QStringLiteral("yyyy-MM-dd ")) + strTime, stamp);
    static const QRegularExpression ago(QStringLiteral("^(\\d{1,6}) *([a-z]+) +ago$"));
    static const QRegularExpression minus(QStringLiteral("^-(\\d{1,6})([a-z]+)$"));
    QRegularExpressionMatch m = ago.match(strTime);
    // Both patterns capture the number first and the unit second, so the code below serves either.
    if (!m.hasMatch())
        m = minus.match(strTime);
    if (!m.hasMatch())
        return false;
    const qint64 unit = SecondsPerUnit(m.captured(2));
    if (unit == 0)
        return false;
    // "-30min" takes 30 * 60 = 1800 seconds from now.
    stamp = now.addSecs(-m.captured(1).toLongLong() * unit).toString(QLatin1String(kStampFormat)).toLatin1();
    return true;
}

} // namespace

bool ParseTimeArgument(const QString& strTime, const QDateTime& now, QByteArray& stamp)
{
    return ParseAbsolute(strTime, stamp) || ParseRelative(strTime, now, stamp);
}

QByteArray SpanStart(const QByteArray& stamp)
{
    // The filler starts at the stamp's index 10, so the stamp needs its full date. With 13
    // characters, the filler from index 3, ":00:00:000", is added; a whole stamp of 23 gets
    // nothing.
    return stamp + QByteArray(" 00:00:00:000").mid(stamp.size() - 10);
}

QByteArray SpanEnd(const QByteArray& stamp)
{
    return stamp + QByteArray(" 23:59:59:999").mid(stamp.size() - 10);
}

QByteArray UtcToLocal(const QByteArray& stamp)
{
    QDateTime at = QDateTime::fromString(QString::fromLatin1(stamp), QLatin1String(kStampFormat));
    // Keeps the digits and changes only the zone they are read in; the conversion to local time
    // must come after it.
    at.setTimeSpec(Qt::UTC);
    return at.toLocalTime().toString(QLatin1String(kStampFormat)).toLatin1();
}

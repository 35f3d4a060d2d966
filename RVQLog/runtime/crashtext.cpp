/*
 * Formats numbers and the time stamp of a crash record with plain integer arithmetic and small
 * stack arrays, so a signal handler can use it without allocating or calling localtime. Each piece
 * goes through Put into the record's buffer, and Finish ends the record.
 */
#include "runtime/crashtext.h"

namespace {

// Days since 1970-01-01 -> year, month, day in the proleptic Gregorian
// calendar (the usual era arithmetic; no table, no library call).
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    // Counts from 0000-03-01, so a leap day ends its year. Day 0 gives 719468: era 4, yearOfEra
    // 369, dayOfYear 306, shiftedMonth 10, thus 1970-01-01.
    days += 719468;
    // Division truncates toward zero; the subtraction makes it round down, keeping dayOfEra within
    // 0..146096 for negative days.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153; // March is 0
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = int64_t(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

void CrashText::PutDecimal(uint64_t value, int nMinDigits)
{
    // The largest uint64_t has 20 digits.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Digits are stored lowest first, so zeros appended here end up leading: 7 with nMinDigits 3
    // gives "007".
    while (n < nMinDigits && n < int(sizeof digits))
        digits[n++] = '0';
    char out[20];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    Put(std::string_view(out, size_t(n)));
}

void CrashText::PutHex(uintptr_t value)
{
    char out[2 + 2 * sizeof value];
    int n = int(sizeof out);
    do {
        out[--n] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    out[--n] = 'x';
    out[--n] = '0';
    Put(std::string_view(out + n, sizeof out - size_t(n)));
}

void CrashText::PutStamp(int64_t nLocalMSecs)
{
    int64_t days = nLocalMSecs / 86400000;
    int64_t msecOfDay = nLocalMSecs % 86400000;
    // Before 1970 the remainder is negative: -1 becomes day -1, 23:59:59:999.
    if (msecOfDay < 0) {
        msecOfDay += 86400000;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    PutDecimal(uint64_t(year < 0 ? 0 : year), 4);
    Put("-");
    PutDecimal(month, 2);
    Put("-");
    PutDecimal(day, 2);
    Put(" ");
    PutDecimal(uint64_t(msecOfDay / 3600000), 2);
    Put(":");
    PutDecimal(uint64_t(msecOfDay / 60000 % 60), 2);
    Put(":");
    PutDecimal(uint64_t(msecOfDay / 1000 % 60), 2);
    Put(":");
    PutDecimal(uint64_t(msecOfDay % 1000), 3);
}

// Call once, last: every call appends another CR LF. The view points into the buffer, not a copy.
std::string_view CrashText::Finish()
{
    // The capacity kept two bytes back for this.
    m_buffer[m_size++] = '\r';
    m_buffer[m_size++] = '\n';
    return std::string_view(m_buffer, m_size);
}

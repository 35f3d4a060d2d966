// CrashText: a record built in a fixed buffer with nothing but stores, for
// a signal handler, where neither allocation nor stdio may be used.
#ifndef RVQLOG_CRASHTEXT_H
#define RVQLOG_CRASHTEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Appends to a caller's buffer and stops, without overrunning it, when it
// is full: the record then ends early, still CR LF-terminated by Finish.
class CrashText {
public:
    CrashText(char* buffer, size_t capacity)
        : m_buffer(buffer)
        , m_capacity(capacity > 2 ? capacity - 2 : 0) // room for the CR LF
    {
    }

    void Put(std::string_view text)
    {
        const size_t n = text.size() < Room() ? text.size() : Room();
        memcpy(m_buffer + m_size, text.data(), n);
        m_size += n;
    }
    // A C string, at most nMax bytes of it (null: nothing).
    void PutText(const char* sz, size_t nMax = 1024)
    {
        if (sz)
            Put(std::string_view(sz, strnlen(sz, nMax)));
    }
    // 42 -> "42"
    void PutDecimal(uint64_t value, int nMinDigits = 1);
    // 0x1f -> "0x1f"
    void PutHex(uintptr_t value);
    // The stamp "yyyy-MM-dd hh:mm:ss:zzz" of the local time given as
    // milliseconds since the epoch with the local offset already added.
    void PutStamp(int64_t nLocalMSecs);
    // Ends the record with CR LF; the record's bytes.
    std::string_view Finish();

private:
    size_t Room() const { return m_capacity - m_size; }

    char* m_buffer;
    size_t m_capacity;
    size_t m_size = 0;
};

#endif // RVQLOG_CRASHTEXT_H

// Bytes placed so that they end where a page ends, with a page after it
// that may not be read: a read past the bytes' last page faults there.
#ifndef RVQLOG_TESTS_PAGEEND_H
#define RVQLOG_TESTS_PAGEEND_H

#include <QByteArray>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

class PageEnd {
public:
    PageEnd()
        : m_nPage(size_t(sysconf(_SC_PAGESIZE)))
    {
        void* p = mmap(nullptr, 2 * m_nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_pPages = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
        if (m_pPages && mprotect(m_pPages + m_nPage, m_nPage, PROT_NONE) != 0) {
            munmap(m_pPages, 2 * m_nPage);
            m_pPages = nullptr;
        }
    }
    ~PageEnd()
    {
        if (m_pPages)
            munmap(m_pPages, 2 * m_nPage);
    }
    PageEnd(const PageEnd&) = delete;
    PageEnd& operator=(const PageEnd&) = delete;

    bool IsReady() const { return m_pPages != nullptr; }
    // Copies the C string sz so that its terminator is the page's last
    // byte; returns the copy.
    const char* Place(const QByteArray& sz)
    {
        char* at = m_pPages + m_nPage - size_t(sz.size()) - 1;
        memcpy(at, sz.constData(), size_t(sz.size()) + 1);
        return at;
    }

private:
    size_t m_nPage;
    char* m_pPages;
};

#endif // RVQLOG_TESTS_PAGEEND_H

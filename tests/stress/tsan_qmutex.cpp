// Linked into the load test's host in ThreadSanitizer builds only.
//
// QMutex::lock() and unlock() live in libQt5Core, which is not built with
// ThreadSanitizer, so the sanitizer never sees the library's locks being
// taken and reports every access made under them as a race. These
// definitions take the place of Qt's for every caller outside Qt (the
// dynamic linker binds the library's calls to the executable first), tell
// the sanitizer about the lock, and call Qt's own implementation.
#include <QMutex>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

template <typename Fn> Fn QtOwn(const char* symbol)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

void QMutex::lock() noexcept
{
    static const auto own = QtOwn<void (*)(QMutex*)>("_ZN6QMutex4lockEv");
    __tsan_mutex_pre_lock(this, 0);
    own(this);
    __tsan_mutex_post_lock(this, 0, 0);
}

void QMutex::unlock() noexcept
{
    static const auto own = QtOwn<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    own(this);
    __tsan_mutex_post_unlock(this, 0);
}

// Linked into the load test's host in ThreadSanitizer builds only.
//
// QMutex::lock(), tryLock() and unlock() live in libQt5Core, which is not
// built with ThreadSanitizer, so the sanitizer never sees the library's
// locks being taken and reports every access made under them as a race.
// These definitions take the place of Qt's for every caller outside Qt
// (the dynamic linker binds the library's calls to the executable first),
// tell the sanitizer about the lock, and call Qt's own implementation.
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

bool QMutex::tryLock(int timeout) noexcept
{
    static const auto own = QtOwn<bool (*)(QMutex*, int)>("_ZN6QMutex7tryLockEi");
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
    const bool locked = own(this, timeout);
    __tsan_mutex_post_lock(this, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 0);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto own = QtOwn<void (*)(QMutex*)>("_ZN6QMutex6unlockEv");
    __tsan_mutex_pre_unlock(this, 0);
    own(this);
    __tsan_mutex_post_unlock(this, 0);
}

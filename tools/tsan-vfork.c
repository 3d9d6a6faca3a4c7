// Linked into the test programs of the ThreadSanitizer build only (see
// tools/tsan.sh). Qt starts a child process with clone(CLONE_VM | CLONE_VFORK):
// the child shares the parent's memory until it runs the new program. clang
// 14's ThreadSanitizer intercepts clone() and, in the child, re-attaches the
// parent thread's sanitizer state in that shared memory, so the parent stops
// at once on "CHECK failed: ... ((!thr->slot)) != (0)" when it resumes. For
// such a clone this definition, which takes the place of the runtime's weak
// one, calls the C library's clone() directly, as the C library's own
// posix_spawn() does: the child only sets itself up in Qt's uninstrumented
// code and runs the program, and the parent thread waits meanwhile. Every
// other clone goes to the runtime's interceptor as before.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

typedef int (*CloneFn)(int (*)(void*), void*, int, void*, ...);

int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list args;
    va_start(args, arg);
    pid_t* parentTid = va_arg(args, pid_t*);
    void* tls = va_arg(args, void*);
    pid_t* childTid = va_arg(args, pid_t*);
    va_end(args);
    const int shared = CLONE_VM | CLONE_VFORK;
    if ((flags & shared) == shared && !(flags & CLONE_THREAD)) {
        static CloneFn real;
        if (!real)
            real = (CloneFn)dlsym(RTLD_NEXT, "clone");
        return real(fn, stack, flags, arg, parentTid, tls, childTid);
    }
    return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}

// Preloaded into a test's driver process (LD_PRELOAD): the process dies by SIGKILL at a
// chosen file-system step, as a crash or a power cut would take it there.
//
//   VEK_KILL_MARKER   the step counts only for a source path that contains this text
//   VEK_KILL_AFTER    "link" or "rename": killed right after the first such call that
//                     succeeded; "unlink": killed right before the first such call
//   VEK_REFUSE_LINK   when set, link() of a matching source fails with EPERM, as on a file
//                     system without hard links
//
// Without VEK_KILL_MARKER every call passes through unchanged.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace {

bool matches(const char *path)
{
    const char *marker = getenv("VEK_KILL_MARKER");
    return marker && *marker && path && strstr(path, marker);
}

bool killsAt(const char *step)
{
    const char *chosen = getenv("VEK_KILL_AFTER");
    return chosen && strcmp(chosen, step) == 0;
}

[[noreturn]] void die()
{
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

} // namespace

extern "C" {

int link(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "link"));
    if (matches(from) && getenv("VEK_REFUSE_LINK")) {
        errno = EPERM;
        return -1;
    }
    const int result = real(from, to);
    if (result == 0 && matches(from) && killsAt("link"))
        die();
    return result;
}

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    if (result == 0 && matches(from) && killsAt("rename"))
        die();
    return result;
}

int unlink(const char *path)
{
    static int (*real)(const char *);
    if (!real)
        real = reinterpret_cast<int (*)(const char *)>(dlsym(RTLD_NEXT, "unlink"));
    if (matches(path) && killsAt("unlink"))
        die();
    return real(path);
}

} // extern "C"

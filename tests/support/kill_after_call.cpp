// Preloaded into a test's driver process (LD_PRELOAD): the process dies by SIGKILL at a
// chosen file-system step, as a crash or a power cut would take it there.
//
//   VEK_KILL_MARKER   the step counts only for a source path that contains this text
//   VEK_KILL_AFTER    "link" or "rename" (renameat2 too): killed right after the first such call that
//                     succeeded; "unlink": killed right before the first such call; "linking":
//                     killed right before the first link() call (whether it would succeed or not)
//   VEK_KILL_COUNT    with VEK_KILL_AFTER: the Nth such call instead of the first
//   VEK_KILL_IGNORE   calls whose source path also contains this text do not count
//   VEK_REFUSE_LINK   when set, link() of a matching source fails with EPERM, as on a file
//                     system without hard links
//   VEK_CALL_LOG      when set, every unlink() and fsync() that succeeded is appended to this
//                     file in call order, one "unlink PATH" or "fsync PATH" line each (fsync names the
//                     file its descriptor has open); kills or not as above
//
// Without VEK_KILL_MARKER (or VEK_CALL_LOG) every call passes through unchanged.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool matches(const char *path)
{
    const char *marker = getenv("VEK_KILL_MARKER");
    const char *ignored = getenv("VEK_KILL_IGNORE");
    return marker && *marker && path && strstr(path, marker) && !(ignored && *ignored && strstr(path, ignored));
}

// Counts the calls of the chosen step; true at the one that kills.
bool killsAt(const char *step)
{
    const char *chosen = getenv("VEK_KILL_AFTER");
    if (!chosen || strcmp(chosen, step) != 0)
        return false;
    static long calls = 0;
    const char *count = getenv("VEK_KILL_COUNT");
    const long chosenCall = count && *count ? strtol(count, nullptr, 10) : 1;
    return ++calls >= chosenCall;
}

void logCall(const char *call, const char *path)
{
    const char *log = getenv("VEK_CALL_LOG");
    if (!log || !*log || !path)
        return;
    const int savedErrno = errno;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[8192];
        const int length = snprintf(line, sizeof line, "%s %s\n", call, path);
        if (length > 0 && size_t(length) < sizeof line) {
            const ssize_t written = write(fd, line, size_t(length));
            (void)written;
        }
        close(fd);
    }
    errno = savedErrno;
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
    if (matches(from) && killsAt("linking"))
        die();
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

// Qt renames with renameat2 (no replace) where it can: the same step as rename().
int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static int (*real)(int, const char *, int, const char *, unsigned int);
    if (!real)
        real = reinterpret_cast<int (*)(int, const char *, int, const char *, unsigned int)>(
            dlsym(RTLD_NEXT, "renameat2"));
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    const int result = real(fromDir, from, toDir, to, flags);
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
    const int result = real(path);
    if (result == 0)
        logCall("unlink", path);
    return result;
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const int result = real(fd);
    if (result == 0 && getenv("VEK_CALL_LOG")) {
        char link[64];
        char path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = readlink(link, path, sizeof path - 1);
        if (length > 0) {
            path[length] = '\0';
            logCall("fsync", path);
        }
    }
    return result;
}

} // extern "C"

// Preloaded into a test's driver process (LD_PRELOAD): the process dies by SIGKILL at a
// chosen file-system step, as a crash or a power cut would take it there.
//
//   VEK_KILL_MARKER   the step counts only for a source path that contains this text
//   VEK_KILL_AFTER    "link" or "rename" (renameat2 too): killed right after the first such call that
//                     succeeded; "unlink" or "before-rename": killed right before the first such call;
//                     "linking": killed right before the first link() call (whether it would succeed
//                     or not); "flush": killed right after the first fsync() or fdatasync() of a file whose
//                     path matches
//   VEK_KILL_COUNT    with VEK_KILL_AFTER: the Nth such call instead of the first
//   VEK_KILL_IGNORE   calls whose source path also contains this text do not count
//   VEK_REFUSE_LINK   when set, link() of a matching source fails with EPERM, as on a file
//                     system without hard links
//   VEK_FAIL_FLUSH    when set, the first fsync() or fdatasync() of a matching file flushes it and
//                     then fails with EIO, as a disk that lost a write-back tells it to one flush
//                     only (later flushes of the file succeed); it is not logged as a flush
//   VEK_CALL_LOG      when set, every unlink(), fsync() and fdatasync() that succeeded is appended
//                     to this file in call order, one "unlink PATH", "fsync PATH" or "fdatasync PATH"
//                     line each (a flush names the file its descriptor has open); so is every link()
//                     and rename() that succeeded ("link FROM TO", "rename FROM TO"), and every
//                     pwrite64() into a database's write-ahead log ("wal PATH": a commit's pages go
//                     there, a database without a commit writes none); kills or not as above
//
// Without VEK_KILL_MARKER (or VEK_CALL_LOG) every call passes through unchanged.
#include <atomic>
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

bool logsCalls()
{
    const char *log = getenv("VEK_CALL_LOG");
    return log && *log;
}

void logCall(const char *call, const char *path, const char *second = nullptr)
{
    const char *log = getenv("VEK_CALL_LOG");
    if (!log || !*log || !path)
        return;
    const int savedErrno = errno;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[8192];
        const int length = second ? snprintf(line, sizeof line, "%s %s %s\n", call, path, second)
                                  : snprintf(line, sizeof line, "%s %s\n", call, path);
        if (length > 0 && size_t(length) < sizeof line) {
            const ssize_t written = write(fd, line, size_t(length));
            (void)written;
        }
        close(fd);
    }
    errno = savedErrno;
}

// The path the descriptor has open, or false.
bool pathOf(int fd, char *path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int savedErrno = errno;
    const ssize_t length = readlink(link, path, size - 1);
    errno = savedErrno;
    if (length <= 0)
        return false;
    path[length] = '\0';
    return true;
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
    if (result == 0)
        logCall("link", from, to);
    if (result == 0 && matches(from) && killsAt("link"))
        die();
    return result;
}

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
    if (matches(from) && killsAt("before-rename"))
        die();
    const int result = real(from, to);
    if (result == 0)
        logCall("rename", from, to);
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
    if (matches(from) && killsAt("before-rename"))
        die();
    const int result = real(fromDir, from, toDir, to, flags);
    // Qt names both paths in full.
    if (result == 0)
        logCall("rename", from, to);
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

// A flush that succeeded: recorded, and the step of "flush".
void flushed(const char *call, int fd)
{
    const bool kills = getenv("VEK_KILL_MARKER") != nullptr;
    if (!logsCalls() && !kills)
        return;
    char path[4096];
    if (!pathOf(fd, path, sizeof path))
        return;
    logCall(call, path);
    if (matches(path) && killsAt("flush"))
        die();
}

// Whether this flush of fd is the one VEK_FAIL_FLUSH fails.
bool failsFlush(int fd)
{
    // Flushes run on several threads at once.
    static std::atomic<bool> failed{false};
    if (failed || !getenv("VEK_FAIL_FLUSH"))
        return false;
    char path[4096];
    return pathOf(fd, path, sizeof path) && matches(path) && !failed.exchange(true);
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const int result = real(fd);
    if (result == 0 && failsFlush(fd)) {
        errno = EIO;
        return -1;
    }
    if (result == 0)
        flushed("fsync", fd);
    return result;
}

int fdatasync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    const int result = real(fd);
    if (result == 0 && failsFlush(fd)) {
        errno = EIO;
        return -1;
    }
    if (result == 0)
        flushed("fdatasync", fd);
    return result;
}

// SQLite writes a commit's pages into the write-ahead log with pwrite64.
ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    static ssize_t (*real)(int, const void *, size_t, off64_t);
    if (!real)
        real = reinterpret_cast<ssize_t (*)(int, const void *, size_t, off64_t)>(dlsym(RTLD_NEXT, "pwrite64"));
    const ssize_t result = real(fd, buffer, count, offset);
    char path[4096];
    if (result > 0 && logsCalls() && pathOf(fd, path, sizeof path)) {
        const size_t length = strlen(path);
        if (length > 4 && strcmp(path + length - 4, "-wal") == 0)
            logCall("wal", path);
    }
    return result;
}

} // extern "C"

/*
 * Forks the program into a temporary HOME and watches the X server's root window until a large
 * enough window carrying the child's process id is mapped. The event selection is made before the
 * fork, so that no early window is missed. Between events the wait loop also looks for the child's
 * exit and the deadline. On success the child's /proc entries are read while it still runs; then
 * it is ended and reaped, and last its HOME is removed. The result comes back in Run, with error
 * filled in when ok stays false.
 */
#include "StartupProbe.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// xcb_connect returns an object even when it fails, so the user must ask xcb_connection_has_error;
// the failed connection has to be disconnected as well, which the destructor does.
struct XcbConnection
{
    explicit XcbConnection(const std::string &display) : connection(xcb_connect(display.c_str(), nullptr)) {}
    ~XcbConnection() { xcb_disconnect(connection); }
    xcb_connection_t *connection;
};

// The 0 for only_if_exists makes the server create the atom if no client has used the name yet.
// XCB replies are allocated with malloc, hence free as the deleter.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr),
        &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Asks for one 32-bit unit of the property. A window without it, or one already gone, gives -1.
long windowPid(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t pidAtom)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return -1;
    return long(*static_cast<const uint32_t *>(xcb_get_property_value(reply.get())));
}

bool largeEnough(xcb_connection_t *connection, xcb_window_t window)
{
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &free);
    // A tray icon or a helper window is not what the user waits for.
    return geometry && geometry->width >= 100 && geometry->height >= 100;
}

std::vector<std::string> freshEnvironment(const std::string &home, const std::string &display)
{
    static const char *const dropped[] = {"HOME=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
                                          "XDG_CACHE_HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                          "DBUS_SESSION_BUS_ADDRESS=", "XAUTHORITY="};
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        bool keep = true;
        // The prefixes include the equals sign, so HOME= drops that variable alone and not one
        // whose name merely starts with HOME. With the XDG folders dropped, their defaults fall
        // under the new HOME.
        for (const char *prefix : dropped)
            keep = keep && strncmp(*entry, prefix, strlen(prefix)) != 0;
        if (keep)
            environment.emplace_back(*entry);
    }
    environment.push_back("HOME=" + home);
    environment.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    environment.push_back("DISPLAY=" + display);
    environment.push_back("QT_QPA_PLATFORM=xcb");
    return environment;
}

// Needs the process alive and not yet reaped, as its /proc entries go with it. Fields that are not
// found keep their 0.
void readFootprint(pid_t pid, StartupProbe::Run &run)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> libraries;
    // A library is usually mapped in several pieces, one line each; the set keeps its path once.
    for (std::string line; std::getline(maps, line);) {
        const size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            libraries.insert(line.substr(slash));
    }
    run.libraries = int(libraries.size());
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        long value = 0;
        // A line such as "VmRSS:   51234 kB" splits into the key with its colon and 51234.
        fields >> key >> value;
        if (key == "VmRSS:")
            run.rssKiB = value;
        else if (key == "RssAnon:")
            run.anonKiB = value;
    }
}

// Allows 60 waits of 50 ms, about 3 s, for an orderly end before SIGKILL. Either way the child is
// reaped on return, so the pid must not be used afterwards.
void endProcess(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 60; ++waited) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

StartupProbe::StartupProbe(std::string display)
    : _display(std::move(display))
{
}

StartupProbe::Run StartupProbe::run(const std::string &program, const std::vector<std::string> &arguments,
                                    double timeoutSeconds) const
{
    Run run;
    XcbConnection x(_display);
    if (xcb_connection_has_error(x.connection)) {
        run.error = "cannot reach the X server " + _display;
        return run;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.connection)).data;
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Asks for the map events of the root's direct children, the top-level windows. This must
    // reach the server before the program starts.
    xcb_change_window_attributes(x.connection, screen->root, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t pidAtom = atom(x.connection, "_NET_WM_PID");
    xcb_flush(x.connection);

    char homeTemplate[] = "/tmp/vek-startup-XXXXXX";
    const std::string home = mkdtemp(homeTemplate) ? homeTemplate : "";
    if (home.empty() || mkdir((home + "/run").c_str(), 0700) != 0) {
        run.error = "cannot make a fresh HOME";
        return run;
    }
    const std::vector<std::string> environment = freshEnvironment(home, _display);
    // argv and envp only point into program, arguments and environment, which stay alive until the
    // execve. Both arrays must end in a null pointer.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);

    // fork copies the stdio buffers; emptying them first leaves the child no pending text of ours.
    std::fflush(nullptr);
    const Clock::time_point started = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // As the folder changes before the execve, a relative program path would be looked up in
        // the fresh HOME; PATH is not searched.
        if (chdir(home.c_str()) != 0)
            _exit(126);
        // What the program says goes to a file in its HOME, not between the figures.
        const int output = open((home + "/output.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output >= 0) {
            dup2(output, STDOUT_FILENO);
            dup2(output, STDERR_FILENO);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    const Clock::time_point deadline = started + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(timeoutSeconds));
    const int fd = xcb_get_file_descriptor(x.connection);
    bool exited = false;
    while (!run.ok && Clock::now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x.connection)) {
            // The top bit of the type marks events sent by another client, so it is masked off
            // before the comparison.
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !run.ok) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (windowPid(x.connection, mapped->window, pidAtom) == pid && largeEnough(x.connection, mapped->window)) {
                    run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
                    run.ok = true;
                }
            }
            free(event);
        }
        exited = waitpid(pid, nullptr, WNOHANG) == pid;
        if (run.ok || exited)
            break;
        pollfd waiting{fd, POLLIN, 0};
        // Wakes at once for an event, else after 20 ms, to look at the child and the deadline
        // again.
        poll(&waiting, 1, 20);
    }
    if (run.ok)
        readFootprint(pid, run);
    else
        run.error = exited ? "the program ended before it showed a window" : "no window within the time allowed";
    // An exited child was already reaped by the waitpid in the loop, and its pid may belong to
    // another process by now.
    if (!exited)
        endProcess(pid);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return run;
}

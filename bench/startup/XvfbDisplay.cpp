/*
 * Runs an Xvfb server for as long as the object lives. The constructor picks a display number with
 * no socket or lock file, forks the server and sets _name only once a connection succeeds; the
 * destructor ends the server and reaps it.
 */
#include "XvfbDisplay.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A lock file alone also counts as use, even if its server is gone.
bool displayInUse(int number)
{
    struct stat info;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    return stat(socket.c_str(), &info) == 0 || stat(lock.c_str(), &info) == 0;
}

bool answers(const std::string &display)
{
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    const bool up = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return up;
}

} // namespace

XvfbDisplay::XvfbDisplay()
{
    int number = 91;
    while (number < 400 && displayInUse(number))
        ++number;
    const std::string display = ":" + std::to_string(number);
    _pid = fork();
    if (_pid == 0) {
        // The server goes with the benchmark, however the benchmark ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1400x900x24", "-nolisten", "tcp", "-noreset", nullptr);
        _exit(127);
    }
    if (_pid < 0)
        return;
    // 200 tries 50 ms apart give the server about 10 s to come up.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (answers(display)) {
            _name = display;
            return;
        }
        if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
            // The server is already reaped; -1 keeps the destructor from signalling a pid that is
            // no longer ours.
            _pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

XvfbDisplay::~XvfbDisplay()
{
    if (_pid <= 0)
        return;
    kill(_pid, SIGTERM);
    waitpid(_pid, nullptr, 0);
}

#include "products/player/QuenthAddIn/ShutdownSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Async-signal-safe: a full pipe already says that a signal came.
    (void)!write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool ShutdownSignals::Install() {
    if (g_pipe[0] >= 0) return true;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    // The second signal takes its default action: a shut-down that hangs can still be ended.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

int ShutdownSignals::ReadFd() { return g_pipe[0]; }

bool ShutdownSignals::Drain() {
    if (g_pipe[0] < 0) return false;
    bool came = false;
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) came = true;
    return came;
}
